#!/usr/bin/env bash
# Fails when a test run skipped a test that tests/allowed-skips.txt does not name for
# that preset. A skip passes CTest, so a server that did not start or a package that
# is missing would otherwise leave whole suites green without running them.
#
#   tools/check-skips.sh PRESET CTEST_OUTPUT   exit 0 when every skip is allowed
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=$1
log=$2
list="$root/tests/allowed-skips.txt"

# The rules of this preset: one extended regular expression per line.
rules=()
while read -r presets pattern _; do
  case "$presets" in ''|'#'*) continue ;; esac
  if [ "$presets" = '*' ] || [[ "|$presets|" == *"|$preset|"* ]]; then rules+=("$pattern"); fi
done <"$list"

unexpected=0
while read -r name; do
  allowed=no
  for r in "${rules[@]}"; do
    if [[ "$name" =~ ^($r)$ ]]; then allowed=yes; break; fi
  done
  if [ "$allowed" = no ]; then
    echo "check-skips: $preset skipped $name, which tests/allowed-skips.txt does not allow"
    unexpected=$((unexpected + 1))
  fi
done < <(grep -E 'Test +#[0-9]+: .*\*\*\*Skipped' "$log" | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u)

if [ "$unexpected" -gt 0 ]; then
  echo "check-skips: $unexpected unexpected skip(s) in $preset: start what they need, or allow them with a reason"
  exit 1
fi
exit 0
