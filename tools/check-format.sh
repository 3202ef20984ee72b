#!/usr/bin/env bash
# Holds the lines a change touched to .clang-format, never the rest of the tree:
# git clang-format over the C and C++ lines that differ from BASE (the lines of the
# working tree, committed or not).
#
#   tools/check-format.sh [--fix] [BASE]
#
# BASE defaults to the merge base with the branch main when there is one, else the
# previous commit (CI on a fresh clone: the last commit's own lines). A clone with
# no earlier commit has no changed lines. --fix formats those lines in place
# instead of failing. Exit 0 when every changed line is formatted.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fix=no
if [ "${1:-}" = "--fix" ]; then fix=yes; shift; fi
base=${1:-}
# The sources' own kinds (not the JSON or the scripts that clang-format would take too).
extensions=c,h,cpp,hpp
formatter=$(command -v git-clang-format || command -v git-clang-format-14) \
  || { echo "check-format: git-clang-format is missing (package clang-format, tools/setup.sh)"; exit 1; }

if [ -z "$base" ]; then
  if git rev-parse -q --verify main >/dev/null && [ "$(git rev-parse HEAD)" != "$(git rev-parse main)" ]; then
    base=$(git merge-base HEAD main)
  elif git rev-parse -q --verify HEAD~1 >/dev/null; then
    base=HEAD~1
  else
    echo "check-format: no earlier commit, no changed lines"
    exit 0
  fi
fi

if [ "$fix" = yes ]; then
  "$formatter" --binary "$(command -v clang-format)" --extensions "$extensions" --force "$base"
  exit $?
fi
out=$("$formatter" --binary "$(command -v clang-format)" --extensions "$extensions" --diff "$base" 2>&1)
case "$out" in
  "" | *"no modified files to format"* | *"clang-format did not modify any files"*)
    echo "check-format: the lines changed since $(git rev-parse --short "$base") follow .clang-format"
    exit 0 ;;
esac
echo "$out"
echo "check-format: lines changed since $(git rev-parse --short "$base") differ from .clang-format" \
     "(tools/check-format.sh --fix $base formats them)"
exit 1
