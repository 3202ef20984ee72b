#!/usr/bin/env bash
# Sets the machine up (tools/setup.sh), then configures, builds and tests every
# target: native, then win32 (under Wine), and native-asan when QF_TEST_ASAN=1.
# Build folders are the presets' own: build/native, build/win32, build/native-asan.
# Exit code 0 only when every preset built and passed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/setup.sh || exit 1

presets=(native win32)
if [ "${QF_TEST_ASAN:-0}" = 1 ]; then presets+=(native-asan); fi

# The Wine prefix of this checkout, made before the tests start (the first boot is
# slow) and its background servers ended afterwards.
export QF_WINEPREFIX="${QF_WINEPREFIX:-$root/build/wine-prefix}"
trap 'cmake/wine-run.sh --stop' EXIT

declare -A outcome
status=0
for p in "${presets[@]}"; do
  echo "=== $p: configure, build, test"
  if ! cmake --preset "$p"; then outcome[$p]="configure failed"; status=1; continue; fi
  if ! cmake --build --preset "$p"; then outcome[$p]="build failed"; status=1; continue; fi
  if [ "$p" = win32 ]; then cmake/wine-run.sh --boot; fi
  if ctest --preset "$p"; then outcome[$p]="passed"; else outcome[$p]="tests failed"; status=1; fi
done

echo "=== summary"
for p in "${presets[@]}"; do echo "$p: ${outcome[$p]}"; done
exit $status
