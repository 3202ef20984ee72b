#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12, from Debian's
# own packages. Safe to run again: it installs only what is missing.
# Needs root (or sudo) only when something is missing.
#   tools/setup.sh        everything (the tests, CI)
#   tools/setup.sh demo   only what tools/demo.sh uses: the native build of the
#                         library and the host, and pyftpdlib as the local server
set -euo pipefail

# The one list of packages (CI installs all of them). The first group is all the
# demo needs; the others come on top for the tests.
demo_packages=(
  cmake make g++ libssl-dev                      # native build (OpenSSL 3 for FTP over TLS)
  libssh2-1-dev pkg-config                       # native build: SFTP (libssh2, found by pkg-config; also the package tests' consumer)
  python3 python3-pyftpdlib                      # the demo's local FTP server
)
packages=(
  "${demo_packages[@]}"
  binutils file procps iproute2 git ca-certificates curl tmux
  clang libclang-rt-14-dev                       # native-asan preset
  g++-mingw-w64-i686 g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386                               # win32 tests
  xvfb xauth x11-utils x11-apps imagemagick      # status window under a virtual display
  googletest                                     # sources in /usr/src/googletest
  vsftpd                                         # FTP servers the tests start on loopback
  libnss-wrapper libnss-wrapper:i386             # a test host name with an IPv4 and an IPv6 address
  openssl python3-openssl                        # test certificates, pyftpdlib TLS
  openssh-server openssh-client                  # sshd the SFTP tests start on loopback; sftp for bench/sftp_vs_curl.sh
  python3-paramiko                               # the scripted SFTP peer of the fault tests (tests/support/sftp_peer.py)
  dpkg-dev patch xz-utils perl                   # win32 libssh2/libcrypto from Debian's sources (tools/build-win32-deps.sh)
)
demo=no
case "${1:-all}" in
  all) ;;
  demo) packages=("${demo_packages[@]}"); demo=yes ;;
  *) echo "usage: tools/setup.sh [demo]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
# The win32 build's libssh2 and libcrypto, cross-built from Debian's source
# packages and cached (a warm cache builds nothing); not for the demo.
win32_deps() {
  if [ "$demo" = yes ]; then return 0; fi
  local prefix
  prefix=$("$(dirname "$0")/build-win32-deps.sh") || { echo "setup: the win32 dependencies did not build" >&2; exit 1; }
  echo "setup: win32 libssh2 and libcrypto in $prefix"
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  win32_deps
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "setup: installing ${missing[*]}"

export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
# The demo takes what it names and nothing that packages merely recommend.
if [ "$demo" = yes ]; then apt_opts+=(--no-install-recommends); fi

if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi

had_vsftpd=no
had_sshd=no
dpkg-query -W -f='${Status}' openssh-server 2>/dev/null | grep -q 'ok installed' && had_sshd=yes
dpkg-query -W -f='${Status}' vsftpd 2>/dev/null | grep -q 'ok installed' && had_vsftpd=yes

# The tests start their own FTP servers on loopback high ports; the install must not
# start vsftpd as a system service. policy-rc.d tells the package scripts so; ours is
# put in place only when there is none, and removed again.
policy=/usr/sbin/policy-rc.d
own_policy=no
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
  "${as_root[@]}" chmod 755 "$policy"
  own_policy=yes
fi
cleanup() { if [ "$own_policy" = yes ]; then "${as_root[@]}" rm -f "$policy"; fi; }
trap cleanup EXIT

"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install "${apt_opts[@]}" "${missing[@]}"

# A vsftpd that this install brought in stays off as a system service (with systemd
# the unit may have been enabled for the next boot). One that was there before is
# left as it was: the tests never use port 21.
if [ "$had_vsftpd" = no ] && command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  "${as_root[@]}" systemctl disable --now vsftpd >/dev/null 2>&1 || true
fi
# The same for an sshd this install brought in: the tests start their own.
if [ "$had_sshd" = no ] && command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  "${as_root[@]}" systemctl disable --now ssh >/dev/null 2>&1 || true
fi
trap - EXIT
cleanup
win32_deps
echo "setup: done"
