#!/usr/bin/env bash
# Sets the machine up (tools/setup.sh), then configures, builds and tests every
# target side by side: native, win32 (under Wine), native-tsan (ThreadSanitizer,
# the tests whose peers run in threads of the test program), and native-asan when
# QF_TEST_ASAN=1. Build folders are the presets' own: build/native, build/win32,
# build/native-tsan, build/native-asan; each preset's whole output goes to
# build/<preset>.log, shown here when that preset fails.
# Beside them the gates (build/gates.log), each timed: the changed lines against
# .clang-format (tools/check-format.sh), clang-tidy over src/ with the native
# build's flags (tools/check-tidy.sh), and a fuzz smoke run of every entry point
# (tools/fuzz.sh, QF_FUZZ_SECONDS each, default 15; QF_GATES=0 leaves them out).
# Every preset builds and tests with all cores (QF_JOBS, CMAKE_BUILD_PARALLEL_LEVEL
# and CTEST_PARALLEL_LEVEL change that). The win32 tests start once the native
# build is done too, since they compare the Wine jobs with the native ones.
# At the end: the outcome and the wall time of each stage.
# Exit code 0 only when every preset built and passed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

now() { echo "$EPOCHREALTIME"; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.0f", b - a }'; }
start_all=$(now)

tools/setup.sh || exit 1
setup_s=$(since "$start_all")

presets=(native win32 native-tsan)
if [ "${QF_TEST_ASAN:-0}" = 1 ]; then presets+=(native-asan); fi
gates=${QF_GATES:-1}

jobs=${QF_JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$jobs}"

# The Wine prefix of this checkout, booted while the targets build (the first boot
# is slow) and its background servers ended afterwards.
export QF_WINEPREFIX="${QF_WINEPREFIX:-$root/build/wine-prefix}"
state="$root/build/test-all"   # one file per finished stage, for the other presets
rm -rf "$state"
mkdir -p "$state"
pids=()
stop_presets() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null; done
  exit 130
}
trap 'cmake/wine-run.sh --stop >/dev/null 2>&1' EXIT
trap stop_presets INT TERM
set -m   # each preset in a process group of its own, so that cleanup can end it

wine_boot() {
  local t
  t=$(now)
  if cmake/wine-run.sh --boot; then echo ok >"$state/wine.done"; else echo failed >"$state/wine.done"; fi
  echo "$(since "$t")" >"$state/wine.seconds"
}

# wait_for <file>: until another stage has written it.
wait_for() {
  while [ ! -f "$1" ]; do sleep 0.5; done
}

# stage <preset> <name> <command...>: runs one stage into the preset's log and
# keeps its wall time; fails when the command fails.
stage() {
  local p=$1 name=$2 t rc
  shift 2
  t=$(now)
  echo "=== $p: $name" >>"build/$p.log"
  "$@" >>"build/$p.log" 2>&1
  rc=$?
  echo "$name $(since "$t")" >>"$state/$p.times"
  echo "--- $p: $name $([ $rc = 0 ] && echo done || echo FAILED) after $(since "$t") s"
  return $rc
}

run_preset() {
  local p=$1
  : >"build/$p.log"
  if ! stage "$p" configure cmake --preset "$p"; then
    echo "configure failed" >"$state/$p.outcome"; echo >"$state/$p.built"
    echo >"$state/$p.configured"; return
  fi
  echo >"$state/$p.configured"
  if ! stage "$p" build cmake --build --preset "$p"; then
    echo "build failed" >"$state/$p.outcome"; echo >"$state/$p.built"; return
  fi
  echo >"$state/$p.built"
  if [ "$p" = win32 ]; then
    wait_for "$state/wine.done"
    case " ${presets[*]} " in *" native "*) wait_for "$state/native.built" ;; esac
  fi
  if stage "$p" test ctest --preset "$p"; then
    # A skip passes CTest: only the skips that tests/allowed-skips.txt names may pass CI.
    if tools/check-skips.sh "$p" "build/$p.log" >>"build/$p.log" 2>&1; then
      echo "passed" >"$state/$p.outcome"
    else
      echo "tests skipped" >"$state/$p.outcome"
    fi
  else
    echo "tests failed" >"$state/$p.outcome"
  fi
}

# The gates, one after the other (each cheap), while the presets build and test.
run_gates() {
  : >build/gates.log
  local ok=1
  stage gates format tools/check-format.sh || ok=0
  wait_for "$state/native.configured"
  # A share of the cores: the presets build at the same time.
  stage gates tidy tools/check-tidy.sh build/native "$(( (jobs + 3) / 4 ))" || ok=0
  wait_for "$state/win32.configured"
  stage gates tidy-win32 tools/check-tidy.sh build/win32 "$(( (jobs + 3) / 4 ))" || ok=0
  stage gates fuzz env QF_FUZZ_BUILD="$root/build/fuzz" QF_FUZZ_JOBS="$(( (jobs + 3) / 4 ))" \
    tools/fuzz.sh -j 5 "${QF_FUZZ_SECONDS:-15}" || ok=0
  if [ $ok = 1 ]; then echo passed >"$state/gates.outcome"; else echo "failed" >"$state/gates.outcome"; fi
}

mkdir -p build
echo "=== ${presets[*]} side by side, $jobs jobs each; logs in build/<preset>.log"
if [ "$gates" = 1 ]; then
  run_gates &
  pids+=($!)
fi
wine_boot &
pids+=($!)
for p in "${presets[@]}"; do
  run_preset "$p" &
  pids+=($!)
done
wait
set +m

status=0
echo
echo "=== summary (wall time of each stage, in seconds)"
for p in "${presets[@]}"; do
  outcome=$(cat "$state/$p.outcome" 2>/dev/null || echo "did not finish")
  [ "$outcome" = passed ] || status=1
  times=$(tr '\n' ' ' <"$state/$p.times" 2>/dev/null)
  echo "$p: $outcome; $times"
done
if [ "$gates" = 1 ]; then
  outcome=$(cat "$state/gates.outcome" 2>/dev/null || echo "did not finish")
  [ "$outcome" = passed ] || status=1
  echo "gates: $outcome; $(tr '\n' ' ' <"$state/gates.times" 2>/dev/null)"
fi
echo "wine prefix boot: $(cat "$state/wine.done" 2>/dev/null) $(cat "$state/wine.seconds" 2>/dev/null)"
echo "setup: $setup_s"
for p in "${presets[@]}"; do
  outcome=$(cat "$state/$p.outcome" 2>/dev/null)
  if [ "$outcome" = "tests skipped" ]; then
    echo
    echo "=== $p: tests skipped that may not skip"
    grep '^check-skips:' "build/$p.log"
  elif [ "$outcome" = "tests failed" ]; then
    echo
    echo "=== $p: tests failed; the test stage of build/$p.log follows"
    sed -n "/^=== $p: test\$/,\$p" "build/$p.log"
  elif [ "$outcome" != passed ]; then
    echo
    echo "=== $p: ${outcome:-did not finish}; build/$p.log follows"
    cat "build/$p.log"
  fi
done
if [ "$gates" = 1 ] && [ "$(cat "$state/gates.outcome" 2>/dev/null)" != passed ]; then
  echo
  echo "=== gates: failed; build/gates.log follows"
  cat build/gates.log
fi
passed=0 failed=0 skipped=0
for p in "${presets[@]}"; do
  echo
  echo "=== $p"
  grep -E '^[0-9]+% tests passed' "build/$p.log" | tail -1 || echo "no test result"
  log_counts=$(awk '/ Test +#[0-9]+: / {
      if ($0 ~ / Passed +[0-9.]+ sec/) p++; else if ($0 ~ /Skipped/) s++; else f++ }
      END { printf "%d %d %d", p, f, s }' "build/$p.log")
  read -r np nf ns <<<"$log_counts"
  passed=$((passed + np)) failed=$((failed + nf)) skipped=$((skipped + ns))
done
echo
echo "total wall time: $(since "$start_all") s"
echo "tests: $passed passed, $failed failed, $skipped skipped"
exit $status
