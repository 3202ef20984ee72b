#!/usr/bin/env bash
# cmake --install of the native build into a throw-away prefix, then the way users
# take it: the files in place, a project outside the tree that finds the package
# with find_package(QuorinFTP), a program built with pkg-config, the installed
# host, each running a job against pyftpdlib on loopback; one version everywhere;
# and a parent project that adds the sources with add_subdirectory.
#   install_test.sh <build dir> <source dir> <version> <libdir>
# QF_CONSUMER_FLAGS: compiler flags for the consumers (a sanitized build's).
build=$1 source=$2 version=$3 libdir=${4:-lib}
flags=${QF_CONSUMER_FLAGS:-}
. "$(dirname "$0")/package_common.sh"
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
major=${version%%.*}
for f in bin/quorinftp include/QuorinFTP.h "$libdir/libQuorinFTP.so.$version" \
         $libdir/libQuorinFTP.so.$major $libdir/libQuorinFTP.so $libdir/pkgconfig/quorinftp.pc \
         $libdir/cmake/QuorinFTP/QuorinFTPConfig.cmake $libdir/cmake/QuorinFTP/QuorinFTPConfigVersion.cmake \
         share/man/man1/quorinftp.1 share/doc/quorinftp/README.md share/doc/quorinftp/CHANGELOG.md \
         share/doc/quorinftp/copyright share/doc/quorinftp/examples/nightly-upload.ini; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
[ "$(readlink "$prefix/$libdir/libQuorinFTP.so")" = "libQuorinFTP.so.$major" ] || fail "libQuorinFTP.so is no link to the SONAME"
soname=$(objdump -p "$prefix/$libdir/libQuorinFTP.so.$version" | awk '/SONAME/ {print $2}')
[ "$soname" = "libQuorinFTP.so.$major" ] || fail "SONAME is '$soname'"
man -l "$prefix/share/man/man1/quorinftp.1" 2>/dev/null | grep -q 'LogDir' || fail "the man page does not render its keys"

server_root="$work/server"
start_pyftpdlib "$server_root"

# The installed host (its library is in ../lib, not beside it).
host_version=$("$prefix/bin/quorinftp" --version)
[ "$host_version" = "quorinftp $version" ] || fail "host says '$host_version'"
run_upload_job installed_host "$prefix/bin/quorinftp"

# find_package(QuorinFTP) from a project outside the tree.
if cmake -S "$source/tests/package/consumer" -B "$work/cmake-consumer" \
     -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$flags" >"$work/consumer.log" 2>&1 &&
   cmake --build "$work/cmake-consumer" >>"$work/consumer.log" 2>&1; then
  said=$("$work/cmake-consumer/consumer" --version)
  [ "$said" = "header $version package $version" ] || fail "find_package consumer says '$said'"
  run_upload_job find_package "$work/cmake-consumer/consumer"
else
  cat "$work/consumer.log"; fail "the find_package consumer did not build"
fi

# pkg-config --cflags --libs quorinftp.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pc_version=$(pkg-config --modversion quorinftp)
[ "$pc_version" = "$version" ] || fail "pkg-config says version '$pc_version'"
mkdir -p "$work/pc-consumer"
# shellcheck disable=SC2046,SC2086
if cc $flags -o "$work/pc-consumer/consumer" "$source/tests/package/consumer/consumer.c" \
     "-DCONSUMER_PACKAGE_VERSION=\"$pc_version\"" $(pkg-config --cflags --libs quorinftp) \
     "-Wl,-rpath,$(pkg-config --variable=libdir quorinftp)" >"$work/pc.log" 2>&1; then
  said=$("$work/pc-consumer/consumer" --version)
  [ "$said" = "header $version package $version" ] || fail "pkg-config consumer says '$said'"
  run_upload_job pkg_config "$work/pc-consumer/consumer"
else
  cat "$work/pc.log"; fail "the pkg-config consumer did not build"
fi

# add_subdirectory from a parent: configured (building it would build the whole
# library once more); the parent checks that the part's tests stay off.
cmake -S "$source/tests/package/parent" -B "$work/parent" -DQF_SOURCE="$source" \
  >"$work/parent.log" 2>&1 || { cat "$work/parent.log"; fail "a parent project cannot add_subdirectory"; }

[ "$fail_count" = 0 ] && echo "install checks passed"
exit "$fail_count"
