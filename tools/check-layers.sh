#!/usr/bin/env bash
# Checks the direction of every include between the areas of src/:
#
#   library -> job -> ftp, sftp, ras -> net -> platform
#
# An area may include its own headers and those of the areas below it, never one
# above it, and ftp, sftp and ras never each other. Both "area/name.h" and relative
# paths ("../x.h") are checked. The build enforces the same order through the
# areas' include roots (cmake/qf_layers.cmake); this check also covers headers
# that no compiled file includes and reports every wrong include at once.
#
#   tools/check-layers.sh [SOURCE_ROOT]   exit 0 when every include is allowed
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
src="$root/src"

# The areas each area may include (itself included).
declare -A allowed=(
  [platform]="platform"
  [net]="net platform"
  [ras]="ras net platform"
  [ftp]="ftp net platform"
  [sftp]="sftp net platform"
  [job]="job ftp sftp ras net platform"
  [library]="library job ftp sftp ras net platform"
)

# The area of a normalized path below src/, or "" when it is outside src/.
area_of() {
  case "$1" in
    "$src"/*) local rest=${1#"$src"/}; echo "${rest%%/*}" ;;
    *) echo "" ;;
  esac
}

failures=0
checked=0
while IFS= read -r -d '' file; do
  from=$(area_of "$file")
  [ -n "${allowed[$from]+set}" ] || continue
  dir=$(dirname "$file")
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    inc=${BASH_REMATCH[1]}
    checked=$((checked + 1))
    first=${inc%%/*}
    if [[ $inc == */* && -n "${allowed[$first]+set}" && ! -e "$dir/$inc" ]]; then
      to=$first
    else
      # A path relative to the including file.
      target=$(realpath -m "$dir/$inc")
      to=$(area_of "$target")
      if [ -z "$to" ]; then
        echo "${file#"$root"/}:$n: includes \"$inc\", which lies outside src/"
        failures=$((failures + 1))
        continue
      fi
    fi
    if [ -z "${allowed[$to]+set}" ]; then
      echo "${file#"$root"/}:$n: includes \"$inc\" of unknown area \"$to\""
      failures=$((failures + 1))
    elif [[ " ${allowed[$from]} " != *" $to "* ]]; then
      echo "${file#"$root"/}:$n: includes \"$inc\": $from may include only: ${allowed[$from]}"
      failures=$((failures + 1))
    fi
  done <"$file"
done < <(find "$src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' -o -name '*.rc' \) -print0 | sort -z)

if [ "$failures" -ne 0 ]; then
  echo "check-layers: $failures include(s) against the layer order (of $checked checked)"
  exit 1
fi
echo "check-layers: $checked includes, all in layer order"
