#!/usr/bin/env bash
# The Debian package of the native build: `cpack -G DEB` in the build folder (it
# packs what is built, nothing is rebuilt), its list (dpkg-deb -c) and fields, the
# debug symbols apart (quorinftp-dbgsym), and the host taken out of it
# (dpkg-deb -x) running --version and a job; a C caller of the packaged header that
# passes a plain char* does not compile.
#   deb_test.sh <build dir> <version> <libdir> <source dir>
build=$1 version=$2 libdir=${3:-lib} source=${4:-}
. "$(dirname "$0")/package_common.sh"

pack DEB deb
deb=$package
[ "$(dpkg-deb -f "$deb" Package)" = quorinftp ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is $(dpkg-deb -f "$deb" Version)"
# Computed by dpkg-shlibdeps from what the binaries link: the SFTP and TLS
# libraries among them.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libssh2-1 libssl3 libc6 'libstdc\+\+6'; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/list"
major=${version%%.*}
for f in ./usr/bin/quorinftp "./usr/$libdir/libQuorinFTP.so.$version" "./usr/$libdir/libQuorinFTP.so.$major" \
         ./usr/$libdir/libQuorinFTP.so ./usr/include/QuorinFTP.h ./usr/share/man/man1/quorinftp.1 \
         ./usr/share/doc/quorinftp/README.md ./usr/share/doc/quorinftp/CHANGELOG.md \
         ./usr/share/doc/quorinftp/copyright \
         ./usr/share/doc/quorinftp/examples/sync.ini ./usr/share/doc/quorinftp/examples/README.md \
         ./usr/$libdir/pkgconfig/quorinftp.pc \
         ./usr/$libdir/cmake/QuorinFTP/QuorinFTPConfig.cmake; do
  grep -qxF "$f" "$work/list" || fail "the .deb lacks $f"
done

# The debug symbols: a dbgsym package beside it, holding the files by build-id.
ddeb=$(ls "$work"/out/*dbgsym*.ddeb "$work"/out/*dbgsym*.deb 2>/dev/null | head -1)
if [ -z "$ddeb" ]; then
  fail "no quorinftp-dbgsym package beside $(basename "$deb")"
else
  echo "debug symbols: $(basename "$ddeb")"
  dpkg-deb -c "$ddeb" | awk '{print $6}' | grep -q '^\./usr/lib/debug/\.build-id/.*\.debug$' \
    || fail "$(basename "$ddeb") holds no /usr/lib/debug/.build-id/*.debug"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/quorinftp "usr/$libdir/libQuorinFTP.so.$version"; do
  # Stripped: no symbol table, no debug sections.
  if readelf -S "$root/$f" | grep -Eq '\.symtab|\.debug_'; then
    fail "$f is not stripped"
  fi
done
grep -q 'MIT License' "$root/usr/share/doc/quorinftp/copyright" || fail "copyright is not the MIT licence"
grep -q 'QuorinFTP developers' "$root/usr/share/doc/quorinftp/copyright" || fail "copyright names no holder"

# A C caller of the packaged header that passes a plain C string: refused, and the
# compiler's message names the helper.
if [ -n "$source" ]; then
  if cc -fsyntax-only -I"$root/usr/include" "$source/tests/library/char_pointer/char_pointer_caller.c" \
       >"$work/char_pointer.txt" 2>&1; then
    fail "RunFTP(argv[1]) compiled against the packaged header"
  elif ! grep -q QuorinHostStringNew "$work/char_pointer.txt"; then
    cat "$work/char_pointer.txt"; fail "the refusal of RunFTP(char*) does not name QuorinHostStringNew"
  else
    echo "char* refused: $(grep -m1 QuorinHostStringNew "$work/char_pointer.txt")"
  fi
fi
said=$("$root/usr/bin/quorinftp" --version)
[ "$said" = "quorinftp $version" ] || fail "the packaged host says '$said'"
server_root="$work/server"
start_pyftpdlib "$server_root"
run_upload_job packaged_host "$root/usr/bin/quorinftp"

[ "$fail_count" = 0 ] && echo "Debian package checks passed"
exit "$fail_count"
