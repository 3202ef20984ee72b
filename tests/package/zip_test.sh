#!/usr/bin/env bash
# The Windows zip: `cpack -G ZIP` in the win32 build folder and the files it must
# hold; the import library binds the caller's _RunFTP@4 to the export RunFTP.
#   zip_test.sh <build dir> <version> <nm>
build=$1 version=$2 nm=$3
. "$(dirname "$0")/package_common.sh"

pack ZIP zip
zip=$package
top="quorinftp-$version-win32"
/usr/bin/python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
  "$zip" >"$work/list"
cat "$work/list"
for f in bin/QuorinFTP.dll bin/quorinftp.exe include/QuorinFTP.h lib/QuorinFTP.def \
         lib/libQuorinFTP.dll.a lib/QuorinFTP.lib README.md CHANGELOG.md LICENSE \
         examples/nightly-upload.ini examples/tls-pinned.ini; do
  grep -qxF "$top/$f" "$work/list" || fail "the zip lacks $top/$f"
done

# Both import libraries: the symbols a caller's compiler asks for, importing the
# plain name from QuorinFTP.dll.
mkdir -p "$work/x"
(cd "$work/x" && /usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall()' "$zip")
grep -q 'MIT License' "$work/x/$top/LICENSE" || fail "LICENSE is not the MIT licence"
# Stripped: no symbol table left in the programs.
for f in bin/QuorinFTP.dll bin/quorinftp.exe; do
  "$nm" "$work/x/$top/$f" 2>&1 | grep -q 'no symbols' || fail "$f is not stripped"
done
for lib in libQuorinFTP.dll.a QuorinFTP.lib; do
  syms=$("$nm" "$work/x/$top/lib/$lib")
  grep -q ' T _RunFTP@4$' <<<"$syms" || fail "$lib: no _RunFTP@4"
  grep -q ' I __imp__RunFTP@4$' <<<"$syms" || fail "$lib: no __imp__RunFTP@4"
done
grep -a -q 'RunFTP' "$work/x/$top/lib/QuorinFTP.lib" || fail "QuorinFTP.lib names no RunFTP"
grep -a -q 'RunFTP@4' "$work/x/$top/lib/QuorinFTP.def" || fail "the .def lacks RunFTP@4"

[ "$fail_count" = 0 ] && echo "zip checks passed"
exit "$fail_count"
