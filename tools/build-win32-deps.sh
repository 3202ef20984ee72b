#!/usr/bin/env bash
# The win32 build's own copies of libssl and libcrypto (OpenSSL 3) and libssh2, cross-built
# with mingw-w64 (i686) from Debian's source packages and kept in a cache.
#
#   tools/build-win32-deps.sh                 build unless cached; prints the prefix last
#   tools/build-win32-deps.sh --print-prefix  the cached prefix (exit 1: none yet);
#                                             never builds, never touches the network
#
# The cache folder is ${QF_DEPS_CACHE:-$HOME/.cache/quorinftp}/win32-<versions>-<hash>,
# <hash> being this script's own: a change of the script or of the versions
# builds anew, a warm cache builds nothing. The build happens in a temporary folder
# beside it that is renamed only once everything is in place, so a failed or cut
# build never leaves a half cache behind.
#
# Only Debian's archive is a source: `apt-get source` with deb-src entries made
# from the machine's own deb entries (same mirror, same suites). The mirror may
# lack the newest security version of a source, so each package is tried from
# its newest version down to a pinned one that is known to download.
#
# The libraries are static, for linking into QuorinFTP.dll, which imports system
# DLLs only: OpenSSL is built without sockets (no-sock: no ws2_32; the TLS engine
# works on memory buffers), without engines (no crypt32; the system's trust store
# is asked through the DLL's own run-time binding), DSO and modules (nothing
# loaded at run time) and without reading an openssl.cnf on its own. libssh2's few Winsock references are
# resolved inside the DLL (src/platform/win32/libssh2_winsock_stubs.cpp).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache_root=${QF_DEPS_CACHE:-$HOME/.cache/quorinftp}
jobs=${QF_DEPS_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
host=i686-w64-mingw32
script_hash=$(sha256sum "$here/build-win32-deps.sh" | cut -c1-12)

# Newest first is tried from the archive's list; these are the last resort.
openssl_pin=3.0.17-1~deb12u2
openssl_series=3.0.
libssh2_pin=1.10.0-3
libssh2_series=1.10.

log() { echo "win32-deps: $*" >&2; }

cached_prefix() {
  local d best=
  for d in "$cache_root"/win32-openssl-*-libssh2-*-"$script_hash"; do
    [ -f "$d/BUILDINFO" ] && best=$d
  done
  [ -n "$best" ] && echo "$best"
}

case "${1:-}" in
  --print-prefix) cached_prefix || exit 1; exit 0 ;;
  "") ;;
  *) echo "usage: $0 [--print-prefix]" >&2; exit 2 ;;
esac

if prefix=$(cached_prefix); then
  log "cached in $prefix (nothing to build)"
  echo "$prefix"
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi

# deb-src entries beside the deb ones, once: a copy of each Debian entry of the
# machine's own lists with the type changed, so sources come from the same mirror.
ensure_deb_src() {
  local known
  known=$(apt-cache showsrc libssh2 2>/dev/null || true)
  if grep -q '^Package: libssh2$' <<<"$known"; then return; fi
  local out=/etc/apt/sources.list.d/quorinftp-deb-src
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb/ && /URIs:[^\n]*debian/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
      /etc/apt/sources.list.d/debian.sources | "${as_root[@]}" tee "$out.sources" >/dev/null
  fi
  if [ -f /etc/apt/sources.list ] && grep -Eq '^[[:space:]]*deb[[:space:]].*debian' /etc/apt/sources.list; then
    sed -n 's/^[[:space:]]*deb[[:space:]]\(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list \
      | "${as_root[@]}" tee "$out.list" >/dev/null
  fi
  log "added deb-src entries ($out.*); apt-get update"
  "${as_root[@]}" apt-get update -q >/dev/null
}

# Downloads and unpacks one source package into ./<dir>; prints the version taken.
fetch_source() {  # <package> <series prefix> <pinned version> <dir>
  local pkg=$1 series=$2 pin=$3 dir=$4 v
  local versions
  versions=$( { apt-cache showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' \
                  | grep -F "$series" || true; } | sort -Vru)
  for v in $versions $pin; do
    # Nothing older than the pinned version, which is known to download.
    if [ "$v" != "$pin" ] && dpkg --compare-versions "$v" lt "$pin"; then continue; fi
    rm -f ./*.dsc ./*.tar.* ./*.asc
    if apt-get source -q --download-only "$pkg=$v" >fetch-"$pkg".log 2>&1; then
      dpkg-source -x ./"${pkg}_${v#*:}.dsc" "$dir" >>fetch-"$pkg".log 2>&1
      echo "$v"
      return 0
    fi
    log "$pkg $v does not download from this mirror; trying an older one"
  done
  tail -5 fetch-"$pkg".log >&2
  log "no version of $pkg's source downloads from this machine's Debian mirror"
  return 1
}

start=$(date +%s)
mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/.build-XXXXXX")
trap 'rm -rf "$work"' EXIT
ensure_deb_src
cd "$work"
mkdir src stage
stage=$work/stage

(cd src && fetch_source openssl "$openssl_series" "$openssl_pin" openssl) > openssl.version
(cd src && fetch_source libssh2 "$libssh2_series" "$libssh2_pin" libssh2) > libssh2.version
openssl_version=$(cat openssl.version) libssh2_version=$(cat libssh2.version)
log "building OpenSSL $openssl_version and libssh2 $libssh2_version for $host with $jobs jobs"

# Debian's pic.patch makes the x86 assembler modules position independent the
# ELF way (GOT, @PLT), which a PE/COFF object cannot hold: the Windows build takes
# the modules as upstream writes them.
(cd src/openssl && patch -R -p1 -s --no-backup-if-mismatch < debian/patches/pic.patch)

mkdir build-openssl
(
  cd build-openssl
  ../src/openssl/Configure mingw --cross-compile-prefix=$host- \
    no-shared no-pic no-tests no-sock no-engine no-dso no-module no-autoload-config \
    --prefix=/nonexistent --openssldir=/nonexistent --libdir=lib
  make -j"$jobs" build_generated
  make -j"$jobs" build_libs
) > build-openssl.log 2>&1 || { tail -30 build-openssl.log >&2; log "OpenSSL build failed"; exit 1; }
mkdir -p "$stage/lib" "$stage/include/openssl"
# libssl for the DLL's TLS engine (libssh2's CMake asks for it too, though
# libssh2 itself uses libcrypto only).
cp build-openssl/libcrypto.a build-openssl/libssl.a "$stage/lib/"
cp src/openssl/include/openssl/*.h "$stage/include/openssl/"
cp build-openssl/include/openssl/*.h "$stage/include/openssl/"

# libssh2 with its CMake build, against that libcrypto only (no zlib). Its Winsock
# calls are compiled as plain calls (no import thunks) and renamed below.
cat > mingw.cmake <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER $host-gcc)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH $stage /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF
(
  cmake -S src/libssh2 -B build-libssh2 -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_C_FLAGS=-DWINSOCK_API_LINKAGE= \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DCRYPTO_BACKEND=OpenSSL -DOPENSSL_ROOT_DIR="$stage" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DENABLE_ZLIB_COMPRESSION=OFF -DCLEAR_MEMORY=ON
  cmake --build build-libssh2 -j "$jobs"
  cmake --install build-libssh2
) > build-libssh2.log 2>&1 || { tail -30 build-libssh2.log >&2; log "libssh2 build failed"; exit 1; }
# libssh2 reaches the network only through the session's send/recv callbacks,
# which go through the library's run-time Winsock binding; its own socket calls
# (recv, send, select for blocking waits, the blocking-state query) would still
# make the linker import ws2_32. Each Winsock name libssh2 refers to is renamed
# to qf_libssh2_<name>, which the DLL defines itself
# (src/platform/win32/libssh2/libssh2_winsock_stubs.cpp); the names stay apart from
# the system's, so a test program may link libssh2 and Winsock side by side.
ws2=/usr/$host/lib/libws2_32.a
$host-nm "$stage/lib/libssh2.a" 2>/dev/null | awk '$1 == "U" { print $2 }' | sort -u > undefined.txt
$host-nm --defined-only "$ws2" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u > winsock.txt
if comm -12 undefined.txt winsock.txt | grep -q '^__imp_'; then
  log "libssh2 still imports Winsock through thunks:"; comm -12 undefined.txt winsock.txt | grep '^__imp_' >&2
  exit 1
fi
renames=()
winsock_names=$(comm -12 undefined.txt winsock.txt)
for name in $winsock_names; do  # _recv@16 -> _qf_libssh2_recv@16, ___WSAFDIsSet@8 -> _qf_libssh2_WSAFDIsSet@8
  renames+=(--redefine-sym "$name=_qf_libssh2_$(sed 's/^_*//' <<<"$name")")
done
[ ${#renames[@]} -gt 0 ] && $host-objcopy "${renames[@]}" "$stage/lib/libssh2.a"
# Only what the DLL links: the libraries and headers.
rm -rf "$stage/share" "$stage/lib/cmake" "$stage/lib/pkgconfig"

took=$(( $(date +%s) - start ))
cat > "$stage/BUILDINFO" <<EOF
openssl $openssl_version
libssh2 $libssh2_version
host $host
script $script_hash
winsock names renamed in libssh2: $(echo $winsock_names)
built $(date -u +%Y-%m-%dT%H:%M:%SZ) in ${took}s with $jobs jobs
EOF
final="$cache_root/win32-openssl-${openssl_version}-libssh2-${libssh2_version}-$script_hash"
if [ -f "$final/BUILDINFO" ]; then
  # Another run (a second checkout) finished the same build meanwhile: that one stays.
  log "built in ${took}s, but $final was completed meanwhile; keeping that one"
else
  rm -rf "$final"
  mv "$stage" "$final"
  log "cold build took ${took}s; cached in $final"
fi
echo "$final"
