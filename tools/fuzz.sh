#!/usr/bin/env bash
# Builds the libFuzzer entry points with clang (address and undefined-behaviour
# sanitizers) and runs each for a while.
#
#   tools/fuzz.sh [-j RUNS] [SECONDS] [TARGET...]
#
# SECONDS defaults to 300 per target; TARGETs default to every entry point
# (fuzz_listing fuzz_ini fuzz_masks fuzz_reply fuzz_pasv fuzz_mlsd fuzz_hostkeys
# fuzz_resume fuzz_keys). CI runs each for a few seconds (tools/test-all.sh: the
# smoke run, -j and 15 s). -j runs up to RUNS
# targets side by side (default 1: one after the other). Environment: QF_FUZZ_BUILD (build folder,
# default /tmp/qf-fuzz-$USER), QF_FUZZ_JOBS (compile jobs, default 2).
# Corpora stay in the build folder's corpus/<target>, started from the checked-in
# inputs of tests/<area>/fuzz/seeds/<target> when there are any; findings (crash-*, leak-*,
# timeout-*) are written to its findings/<target> and make the script fail.
set -euo pipefail

runs=1
if [ "${1:-}" = "-j" ]; then
  runs="${2:-}"
  shift 2 || true
fi
case "$runs" in
  '' | *[!0-9]* | 0) echo "fuzz.sh: -j needs a whole number above 0, not '$runs'" >&2; exit 2 ;;
esac

seconds="${1:-300}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_listing fuzz_ini fuzz_masks fuzz_reply fuzz_pasv fuzz_mlsd
                                     fuzz_hostkeys fuzz_resume fuzz_keys)

case "$seconds" in
  '' | *[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QF_FUZZ_BUILD:-/tmp/qf-fuzz-$(id -un)}"
jobs="${QF_FUZZ_JOBS:-2}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g -O1"

cmake -S "$root" -B "$build" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQF_BUILD_TESTS=ON -DQF_FUZZ=ON >/dev/null
cmake --build "$build" --target "${targets[@]}" -j"$jobs"

# One target's run; its output goes to $build/<target>.log.
run_one() {
  local t="$1"
  local corpus="$build/corpus/$t"
  local findings="$build/findings/$t"
  local seeds=()
  mkdir -p "$corpus" "$findings"
  # Seeds reach sizes (lines past the reader's buffer) that a run from nothing
  # grows into only slowly. New inputs go to the first folder, the corpus.
  for d in "$root"/tests/*/fuzz/seeds/"$t"; do
    if [ -d "$d" ]; then seeds+=("$d"); fi
  done
  if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=200000 -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" \
      2>"$build/$t.log"; then
    return 1
  fi
}

report() {
  local t="$1" rc="$2"
  echo "== $t (${seconds}s)"
  # The last status line (coverage, corpus, speed) and the run count.
  grep -a 'cov:' "$build/$t.log" | tail -n 1 || true
  grep -a '^Done' "$build/$t.log" || true
  if [ "$rc" -ne 0 ]; then
    echo "fuzz.sh: $t found a fault; see $build/$t.log and $build/findings/$t/" >&2
    status=1
  fi
}

status=0
pids=()
names=()
for t in "${targets[@]}"; do
  # At most $runs runs at a time: wait for the oldest before starting another.
  if [ ${#pids[@]} -ge "$runs" ]; then
    rc=0
    wait "${pids[0]}" || rc=$?
    report "${names[0]}" "$rc"
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
  echo "-- starting $t"
  run_one "$t" &
  pids+=("$!")
  names+=("$t")
done
for i in "${!pids[@]}"; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  report "${names[$i]}" "$rc"
done
exit $status
