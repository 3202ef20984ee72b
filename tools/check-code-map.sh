#!/usr/bin/env bash
# The code map of README.md ("## Code map") names every folder of src/ and tests/
# (two levels down; the fuzzers' seed folders are data, not code), each as
# `folder/` in its table. Fails on each folder it lacks, and on a folder it names
# that no longer exists.
#   tools/check-code-map.sh [SOURCE_ROOT]
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
readme="$root/README.md"
map=$(awk '/^## Code map$/ {on = 1; next} on && /^## / {exit} on' "$readme")
if [ -z "$map" ]; then
  echo "README.md: no \"## Code map\" section"
  exit 1
fi
failures=0
count=0
while IFS= read -r dir; do
  count=$((count + 1))
  if ! grep -qF "\`$dir/\`" <<<"$map"; then
    echo "README.md: the code map does not name $dir/ (a row: | \`$dir/\` | what it owns | where to start |)"
    failures=$((failures + 1))
  fi
done < <(cd "$root" && find src tests -mindepth 1 -maxdepth 2 -type d ! -name seeds | sort)
# Folders the map names below src/ and tests/ that are gone.
while IFS= read -r named; do
  [ -d "$root/$named" ] || { echo "README.md: the code map names $named/, which does not exist"; failures=$((failures + 1)); }
done < <(grep -oE '`(src|tests)/[^`]*/`' <<<"$map" | tr -d '`' | sed 's|/$||' | sort -u)
if [ "$failures" -ne 0 ]; then
  echo "check-code-map: $failures finding(s)"
  exit 1
fi
echo "check-code-map: the code map names all $count folders of src/ and tests/"
