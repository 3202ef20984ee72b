#!/usr/bin/env bash
# A real "SY" job on this machine: starts pyftpdlib on a loopback high port with
# throw-away folders, writes the job's INI file, runs the host program with it and
# shows the activity log, the result code and the files on both sides.
#
#   tools/demo.sh            # set-up and build as needed, then the job
#
# It sets up only what it uses (tools/setup.sh demo: the native compiler, CMake,
# OpenSSL, pyftpdlib) and builds only the library and the host, in build/demo
# without the tests (a build/native that holds them already is used as it is).
# QF_BUILD_DIR picks another native build folder.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -n "${QF_BUILD_DIR:-}" ]; then
  build=$QF_BUILD_DIR
elif [ -x "$repo/build/native/quorinftp" ] && [ -e "$repo/build/native/libQuorinFTP.so" ]; then
  build=$repo/build/native
else
  build=$repo/build/demo
fi

# Packages (compiler, pyftpdlib) when something is missing.
"$repo/tools/setup.sh" demo

if [ ! -x "$build/quorinftp" ] || [ ! -e "$build/libQuorinFTP.so" ]; then
  echo "== building the native library and host in $build"
  # The native preset's settings, without the test programs (they need GoogleTest
  # and take most of the build).
  (cd "$repo" && cmake --preset native -B "$build" -DQF_BUILD_TESTS=OFF >/dev/null &&
     cmake --build "$build" --target quorinftp QuorinFTP -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}")
fi

work="$(mktemp -d /tmp/quorinftp-demo-XXXXXX)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The host keeps its log beside itself: a private copy keeps the demo's log apart.
mkdir -p "$work/host" "$work/client/local" "$work/server"
cp "$build/quorinftp" "$build/libQuorinFTP.so" "$work/host/"   # the link is followed

printf 'Hello from the client.\r\n' > "$work/client/local/report.txt"
head -c 70000 /dev/urandom > "$work/client/local/data.bin"
printf 'no dot: the default mask *.* skips me\n' > "$work/client/local/README"
printf 'Orders of the day.\r\n' > "$work/server/orders.txt"
head -c 3000 /dev/urandom > "$work/server/prices.dat"

echo "== starting pyftpdlib on 127.0.0.1 (user quorin, password secret)"
. "$repo/tools/local_ftp_server.sh"
start_local_pyftpdlib "$work/server" "$work"

cat > "$work/job.ini" <<EOF
[ZELT]
$(local_server_keys)
Local=$work/client/local
Operation=SY
Mask=*.*
Overwrite=0
EOF

echo "== job.ini"
sed 's/^Pwd=.*/Pwd=******/' "$work/job.ini"
echo
echo "== running: quorinftp job.ini"
set +e
"$work/host/quorinftp" "$work/job.ini"
code=$?
set -e

echo
echo "== activity log ($work/host/quorinftp.LOG)"
tr -d '\r' < "$work/host/quorinftp.LOG"
if [ -f "$work/host/quorinftp.ERR" ]; then
  echo "== error file"
  tr -d '\r' < "$work/host/quorinftp.ERR"
fi
echo
echo "== result code: $code"
echo
echo "== local folder ($work/client/local)"
ls -l "$work/client/local"
echo "== markers beside it"
ls -l "$work/client" | grep -E 'ZELT3(OK|END)\.LOG' || echo "(none)"
echo "== server folder ($work/server)"
ls -l "$work/server"
exit "$code"
