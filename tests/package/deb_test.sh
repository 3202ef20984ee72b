#!/usr/bin/env bash
# The Debian package of the native build: `cpack -G DEB` in the build folder (it
# packs what is built, nothing is rebuilt), its list (dpkg-deb -c) and fields, and
# the host taken out of it (dpkg-deb -x) running --version and a job.
#   deb_test.sh <build dir> <version>
build=$1 version=$2
. "$(dirname "$0")/package_common.sh"

pack DEB deb
deb=$package
[ "$(dpkg-deb -f "$deb" Package)" = quorinftp ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is $(dpkg-deb -f "$deb" Version)"
dpkg-deb -f "$deb" Depends | grep -q libssl3 || fail "no dependency on libssl3"

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/list"
major=${version%%.*}
for f in ./usr/bin/quorinftp "./usr/lib/libQuorinFTP.so.$version" "./usr/lib/libQuorinFTP.so.$major" \
         ./usr/lib/libQuorinFTP.so ./usr/include/QuorinFTP.h ./usr/share/man/man1/quorinftp.1 \
         ./usr/share/doc/quorinftp/README.md ./usr/share/doc/quorinftp/CHANGELOG.md \
         ./usr/share/doc/quorinftp/examples/sync.ini ./usr/share/doc/quorinftp/examples/README.md \
         ./usr/lib/pkgconfig/quorinftp.pc \
         ./usr/lib/cmake/QuorinFTP/QuorinFTPConfig.cmake; do
  grep -qxF "$f" "$work/list" || fail "the .deb lacks $f"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
said=$("$root/usr/bin/quorinftp" --version)
[ "$said" = "quorinftp $version" ] || fail "the packaged host says '$said'"
server_root="$work/server"
start_pyftpdlib "$server_root"
run_upload_job packaged_host "$root/usr/bin/quorinftp"

[ "$fail_count" = 0 ] && echo "Debian package checks passed"
exit "$fail_count"
