#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over every source file of src/ that the
# build compiles, with the build's own flags (its compile_commands.json): the native
# build, and the win32 build for the Windows backends. Every finding is an error
# (WarningsAsErrors in .clang-tidy).
#
#   tools/check-tidy.sh BUILD_DIR [JOBS]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: tools/check-tidy.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}
runner=$(command -v run-clang-tidy || command -v run-clang-tidy-14) \
  || { echo "check-tidy: run-clang-tidy is missing (package clang-tidy, tools/setup.sh)"; exit 1; }
tidy=$(command -v clang-tidy || command -v clang-tidy-14)
[ -f "$build/compile_commands.json" ] \
  || { echo "check-tidy: $build/compile_commands.json is missing (CMAKE_EXPORT_COMPILE_COMMANDS)"; exit 1; }
# The cross build's compile commands name mingw's g++: clang-tidy parses them as
# that target, with mingw's C++ library headers (its own builtin headers stay).
extra=()
if grep -q 'mingw32-g++' "$build/compile_commands.json"; then
  cxx=$(grep -o '"command": "[^ ]*mingw32-g++[^ ]*' "$build/compile_commands.json" | head -1 | cut -d'"' -f4)
  gcc_dir=$(dirname "$("$cxx" -print-libgcc-file-name)")
  triple=$("$cxx" -dumpmachine)
  extra=(-extra-arg=--target="$triple"
         -extra-arg=-isystem"$gcc_dir/include/c++" -extra-arg=-isystem"$gcc_dir/include/c++/$triple")
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$runner" -clang-tidy-binary "$tidy" -p "$build" -j "$jobs" -quiet "${extra[@]}" "$root/src/" >"$log" 2>&1
rc=$?
files=$(grep -c '"file": "'"$root"'/src/' "$build/compile_commands.json")
if [ $rc -ne 0 ] || grep -q 'error:\|warning:' "$log"; then
  # The findings, without the colours and the runner's progress lines.
  sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E 'error:|warning:|^ ' | head -200
  echo "check-tidy: findings in src/ (fix them, or NOLINT(check) with the reason)"
  exit 1
fi
echo "check-tidy: $files files of src/, no finding"
