#!/usr/bin/env bash
# Builds the libFuzzer entry points with clang (address and undefined-behaviour
# sanitizers) and runs each for a while.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS defaults to 300 per target; TARGETs default to every entry point
# (fuzz_listing fuzz_ini fuzz_masks). Environment: QF_FUZZ_BUILD (build folder,
# default /tmp/qf-fuzz-$USER), QF_FUZZ_JOBS (compile jobs, default 2).
# Corpora stay in the build folder's corpus/<target>; findings (crash-*, leak-*,
# timeout-*) are written to its findings/<target> and make the script fail.
set -euo pipefail

seconds="${1:-300}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_listing fuzz_ini fuzz_masks)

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

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  echo "== $t for ${seconds}s"
  if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=200000 -artifact_prefix="$findings/" "$corpus" 2>"$build/$t.log"; then
    echo "fuzz.sh: $t found a fault; see $build/$t.log and $findings/" >&2
    status=1
  fi
  tail -n 3 "$build/$t.log"
done
exit $status
