#!/usr/bin/env bash
# Export and import tables of the built library and host program.
#   check_exports.sh win32  <objdump> <QuorinFTP.dll> <quorinftp.exe>
#   check_exports.sh native <objdump> <nm> <libQuorinFTP.so> <quorinftp>
set -u
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# System DLLs the product and the host may import. Winsock and RAS are bound at run
# time by name, and the compiler runtime is linked in statically.
allowed='^(kernel32|user32|gdi32|msvcrt|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|winmm|imm32|version|shlwapi|uxtheme|msimg32|ntdll)\.dll$'

check_pe_imports() {  # <objdump> <file>
  local name
  while read -r name; do
    local low=${name,,}
    if ! [[ $low =~ $allowed ]]; then bad "$2 imports $name"; fi
  done < <("$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p')
}

case "$1" in
win32)
  objdump=$2 dll=$3 exe=$4
  out=$("$objdump" -p "$dll") || { bad "cannot read $dll"; exit 1; }
  grep -q 'file format pei-i386' <<<"$out" || bad "$dll is not a PE32 i386 file"
  grep -Eq '^Magic[[:space:]]+010b' <<<"$out" || bad "$dll is not PE32"
  sed -n '/^Characteristics/,/^$/p' <<<"$out" | grep -Eq '^[[:space:]]+DLL$' || bad "$dll is not a DLL"
  # The name table: exactly one entry, RunFTP, at ordinal 1 (base 1, index 0).
  names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$out" | grep -E '^[[:space:]]+\[')
  echo "export names:"; echo "$names"
  [ "$(wc -l <<<"$names")" -eq 1 ] || bad "more than one export name"
  grep -Eq '^[[:space:]]*\[ *0\] (\+base\[ *1\] [0-9a-f]+ )?RunFTP$' <<<"$names" \
    || bad "the export is not RunFTP at ordinal 1"
  grep -Eq '^Ordinal Base[[:space:]]+1$' <<<"$out" || bad "ordinal base is not 1"
  # One address, ordinal 1 (index 0 + base 1), a function of the DLL (no forwarder).
  addresses=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$out" | grep -E '^[[:space:]]+\[')
  echo "export addresses:"; echo "$addresses"
  [ "$(wc -l <<<"$addresses")" -eq 1 ] || bad "export address table has more than one entry"
  grep -Eq '^[[:space:]]*\[ *0\] \+base\[ *1\] [0-9a-f]+ Export RVA$' <<<"$addresses" \
    || bad "ordinal 1 is not an exported function"
  grep -Eq '^[[:space:]]*Name[[:space:]]+[0-9a-f]+ QuorinFTP\.dll$' <<<"$out" \
    || bad "the export directory does not name QuorinFTP.dll"
  check_pe_imports "$objdump" "$dll"
  check_pe_imports "$objdump" "$exe"   # the host does not link the library either
  ;;
native)
  objdump=$2 nm=$3 so=$4 exe=$5
  syms=$("$nm" -D --defined-only "$so") || { bad "cannot read $so"; exit 1; }
  echo "exported symbols:"; echo "$syms"
  ours=$(awk '{print $NF}' <<<"$syms" | grep -v '^$')
  [ "$ours" = "RunFTP" ] || bad "exports other than RunFTP"
  grep -Eq ' T RunFTP$' <<<"$syms" || bad "RunFTP is not an exported function"
  if "$objdump" -p "$exe" | grep -q 'NEEDED.*QuorinFTP'; then bad "$exe links the library"; fi
  ;;
*)
  echo "usage: $0 win32|native ..."; exit 2 ;;
esac
[ $fail -eq 0 ] && echo "exports and imports as expected"
exit $fail
