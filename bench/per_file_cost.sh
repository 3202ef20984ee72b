#!/usr/bin/env bash
# Measures what one small file costs a job, per target and server: the host program
# downloads and uploads N small files against vsftpd and pyftpdlib on loopback, natively
# and as the Windows build under Wine, and prints milliseconds per file.
#
#   bench/per_file_cost.sh [--files N] [--size BYTES] [--runs N] [--native DIR]
#                          [--win32 DIR]... [--servers "vsftpd pyftpdlib"]
#                          [--managed "N Y"] [--passive] [--floor] [--dir DIR] [--keep]
#
#   --files N     number of small files (default 1000)
#   --size BYTES  size of each (default 1024)
#   --runs N      runs of each measure, alternating between the targets; the best
#                 wall time counts (default 2)
#   --native DIR  native build folder with quorinftp and libQuorinFTP.so
#                 (default build/native; "" leaves the native target out)
#   --win32 DIR   Windows build folder with quorinftp.exe and QuorinFTP.dll (default
#                 build/win32); may be given more than once (e.g. a build from before a
#                 change beside the current one), each is measured in the same runs
#   --servers S   the servers to measure (default "vsftpd pyftpdlib"; "sshd": OpenSSH's
#                 sshd with internal-sftp, the job with Protocol=SFTP and keys made
#                 for the run; the floor program speaks FTP only and is left out there)
#   --managed M   values of Wine's X11 "Managed" setting to run the Windows builds with
#                 (default "N": no window manager wait; "Y" is Wine's own default)
#   --passive     passive data connections (default: active, "PORT")
#   --floor       also measure bench/wine_floor.c, built natively (cc) and for Windows
#                 (i686-w64-mingw32-gcc, run under the same Wine): the same commands,
#                 data connections and file calls per file with blocking sockets and
#                 nothing else, so "floor win32" is what Wine itself costs for them
#                 (active data connections only)
#   --dir DIR     folder for the work folder (default /dev/shm, else /tmp)
#   --keep        keep the work folder
#
# Per file = (wall time of the job with N files - wall time of the same job whose mask
# matches no file) / N: the start of the process (and of Wine), the login, the listing,
# the logout and the status window are taken out. Every run is checked: result code 0,
# one " Ricezione - " / " Trasmissione - " line per file in the host's .LOG, and the
# files byte for byte. Wine runs in a prefix of its own (build/wine-bench), made on
# first use, with one persistent wineserver for the whole script; the Managed value
# is set for quorinftp.exe alone (AppDefaults), so the prefix's own setting does not
# matter. Not part of the test run. Needs vsftpd, python3-pyftpdlib, wine, Xvfb (and
# openssh-server, openssh-client for sshd).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
files=1000 size=1024 runs=2 native=$here/build/native servers="vsftpd pyftpdlib" managed=N
passive=0 dir= keep=0 win32s=() floor=0
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --native) native=$2; shift 2 ;;
    --win32) win32s+=("$2"); shift 2 ;;
    --servers) servers=$2; shift 2 ;;
    --managed) managed=$2; shift 2 ;;
    --passive) passive=1; shift ;;
    --floor) floor=1; shift ;;
    --dir) dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,38p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ ${#win32s[@]} -gt 0 ] || win32s=("$here/build/win32")
die() { echo "per_file_cost: $*" >&2; exit 1; }
note() { echo "$*" >&2; }

# --- targets: "label|kind|host|log|managed" ------------------------------------------
targets=()
if [ -n "$native" ]; then
  native=$(cd "$native" && pwd)
  [ -x "$native/quorinftp" ] || die "no native host program in $native (cmake --build build/native)"
  targets+=("native|native|$native/quorinftp|$native/quorinftp.LOG|-")
fi
for w in "${win32s[@]}"; do
  w=$(cd "$w" && pwd)
  [ -e "$w/quorinftp.exe" ] && [ -e "$w/QuorinFTP.dll" ] || die "no quorinftp.exe and QuorinFTP.dll in $w"
  for m in $managed; do
    label="win32 $(basename "$w")"
    targets+=("$label, Managed=$m|win32|$w/quorinftp.exe|$w/quorinftp.LOG|$m")
  done
done
[ ${#targets[@]} -gt 0 ] || die "nothing to measure"

# --- the work folder and Wine's prefix -------------------------------------------------
if [ -z "$dir" ]; then
  dir=/tmp
  [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ] && dir=/dev/shm
fi
work=$(mktemp -d "$dir/qf-perfile.XXXXXX")
export QF_WINEPREFIX=$here/build/wine-bench
wine_run=$here/cmake/wine-run.sh
cleanup() {
  [ -n "${vs_pid:-}" ] && kill "$vs_pid" 2>/dev/null || true
  [ -n "${py_pid:-}" ] && kill "$py_pid" 2>/dev/null || true
  [ -n "${sshd_pid:-}" ] && kill "$sshd_pid" 2>/dev/null || true
  if [ -n "${wine_used:-}" ]; then "$wine_run" --stop >/dev/null 2>&1 || true; fi
  if [ "$keep" = 1 ]; then echo "work folder kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
set_managed() { # Y|N, for quorinftp.exe alone
  "$wine_run" reg add \
    'HKCU\Software\Wine\AppDefaults\quorinftp.exe\X11 Driver' /v Managed /d "$1" /f \
    >/dev/null 2>&1 || die "could not set Managed=$1 in $QF_WINEPREFIX"
}
# The floor: one C file, built for both sides by the bench itself.
if [ "$floor" = 1 ]; then
  [ "$passive" = 0 ] || die "--floor measures active data connections only"
  command -v cc >/dev/null || die "--floor needs a C compiler (cc)"
  command -v i686-w64-mingw32-gcc >/dev/null || die "--floor needs i686-w64-mingw32-gcc (gcc-mingw-w64-i686)"
  cc -O2 -o "$work/wine_floor" "$here/bench/wine_floor.c" || die "could not build wine_floor"
  i686-w64-mingw32-gcc -O2 -o "$work/wine_floor.exe" "$here/bench/wine_floor.c" -lws2_32 \
    || die "could not build wine_floor.exe"
  targets+=("floor native|floor-native|$work/wine_floor|$work/floor-native.LOG|-")
  targets+=("floor win32 (Wine)|floor-win32|$work/wine_floor.exe|$work/floor-win32.LOG|-")
fi
if printf '%s\n' "${targets[@]}" | grep -q -e '|win32|' -e '|floor-win32|'; then
  wine_used=1
  note "Wine prefix $QF_WINEPREFIX ..."
  "$wine_run" --boot || die "no Wine prefix"
  # One wineserver for the whole script: each job then starts as it does in a
  # session that is already running.
  WINEPREFIX=$QF_WINEPREFIX wineserver -p >/dev/null 2>&1 || true
  "$wine_run" cmd /c exit 0 >/dev/null 2>&1 || true   # starts the session's services
fi

# --- the servers -------------------------------------------------------------------
root=$work/root
mkdir -p "$root/pub/small"
chmod 555 "$root"; chmod 777 "$root/pub"
/usr/bin/python3 - "$root/pub/small" "$files" "$size" <<'PY'
import os, sys
d, n, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(n):
    with open(os.path.join(d, "f%05d.dat" % i), "wb") as f:
        f.write(os.urandom(size))
PY
mkdir -p "$work/up-src"; cp "$root"/pub/small/*.dat "$work/up-src/"

vs_port= py_port=
if [[ " $servers " == *" vsftpd "* ]]; then
  [ -x /usr/sbin/vsftpd ] || die "vsftpd is not installed"
  eph_low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  for _ in $(seq 20); do
    vs_port=$((10000 + RANDOM % (eph_low - 10400)))
    port_free "$vs_port" && break
  done
  cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$vs_port
anonymous_enable=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
no_anon_password=YES
anon_root=$root
seccomp_sandbox=NO
pasv_enable=YES
pasv_min_port=$((vs_port + 1))
pasv_max_port=$((vs_port + 200))
pasv_address=127.0.0.1
background=NO
run_as_launching_user=YES
anon_umask=022
max_per_ip=0
max_clients=0
CONF
  /usr/sbin/vsftpd "$work/vsftpd.conf" >"$work/vsftpd.out" 2>&1 &
  vs_pid=$!
  wait_port "$vs_pid" "$vs_port" || { cat "$work/vsftpd.out" >&2; die "vsftpd did not start"; }
fi
if [[ " $servers " == *" pyftpdlib "* ]]; then
  /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || die "python3-pyftpdlib is not installed"
  /usr/bin/python3 "$here/tests/support/pyftpd_server.py" "$root" "$work/py.port" >"$work/py.out" 2>&1 &
  py_pid=$!
  for _ in $(seq 100); do [ -s "$work/py.port" ] && break; sleep 0.1; done
  py_port=$(cat "$work/py.port" 2>/dev/null || true)
  [ -n "$py_port" ] && wait_port "$py_pid" "$py_port" || { cat "$work/py.out" >&2; die "pyftpdlib did not start"; }
fi

ssh_port= ssh_user= ssh_fingerprint=
if [[ " $servers " == *" sshd "* ]]; then
  [ -x /usr/sbin/sshd ] && command -v ssh-keygen >/dev/null || die "sshd needs openssh-server and openssh-client"
  for _ in $(seq 20); do
    ssh_port=$((10000 + RANDOM % 20000))
    port_free "$ssh_port" && break
  done
  start_sshd "$work" "$ssh_port" || die "sshd did not start: $(cat "$work/sshd.log")"
  ssh_user=$(id -un) ssh_fingerprint=$sshd_fingerprint
fi

# --- one job ---------------------------------------------------------------------------
# run_job <target> <server> <DL|UL> <mask>: runs it, checks it, sets $wall
run_job() {
  local label kind host log m server=$2 op=$3 mask=$4 port user pwd local remote expect
  IFS='|' read -r label kind host log m <<<"$1"
  case "$server" in
    vsftpd) port=$vs_port user=anonymous pwd=bench@example.org ;;
    pyftpdlib) port=$py_port user=quorin pwd=secret ;;
    sshd) port=$ssh_port user=$ssh_user pwd= ;;
  esac
  local tag; tag=$(printf '%s' "$label-$server" | tr -c 'A-Za-z0-9' _)
  if [ "$op" = DL ]; then
    local=$work/dl-$tag; rm -rf "$local"; mkdir -p "$local"; remote=pub/small
  else
    local=$work/up-src; remote=pub/up-$tag
    rm -rf "${root:?}/$remote"; mkdir -p "$root/$remote"; chmod 777 "$root/$remote"
  fi
  local ini=$work/job-$tag.ini lpath dpath
  if [ "$kind" = win32 ]; then lpath="$(winpath "$local")\\" dpath="$(winpath "$work")\\"
  else lpath="$local/" dpath="$work/"; fi
  if [ "$server" = sshd ]; then  # SFTP paths are the server's own, from its root
    local key=$work/client_ed25519
    [ "$kind" = win32 ] && key=$(winpath "$key")
    printf '[ZELT]\r\nProtocol=SFTP\r\nLocal=%s\r\nRemote=%s\r\nDirLog=%s\r\nOperation=%s\r\nServer=127.0.0.1:%s\r\nUser=%s\r\nKeyFile=%s\r\nHostKey=%s\r\nOverwrite=1\r\nMask=%s\r\n' \
      "$lpath" "$root/$remote" "$dpath" "$op" "$port" "$user" "$key" "$ssh_fingerprint" "$mask" > "$ini"
  else
    printf '[ZELT]\r\nLocal=%s\r\nRemote=%s\r\nDirLog=%s\r\nOperation=%s\r\nServer=127.0.0.1:%s\r\nUser=%s\r\nPwd=%s\r\nPassive=%s\r\nOverwrite=1\r\nMask=%s\r\n' \
      "$lpath" "$remote" "$dpath" "$op" "$port" "$user" "$pwd" "$passive" "$mask" > "$ini"
  fi
  local mark; mark=$(stat -c %s "$log" 2>/dev/null || echo 0)
  local cmd=("$host" "$ini") count=0
  [ "$mask" = "*.dat" ] && count=$files
  case "$kind" in
    floor-native) cmd=("$host" "$op" 127.0.0.1 "$port" "$user" "$pwd" "$remote" "$local" "$log" "$count") ;;
    floor-win32) cmd=("$wine_run" "$host" "$op" 127.0.0.1 "$port" "$user" "$pwd" "$remote"
                      "$(winpath "$local")" "$(winpath "$log")" "$count") ;;
  esac
  if [ "$kind" = win32 ]; then
    [ "$m" = "${managed_now:-}" ] || { set_managed "$m"; managed_now=$m; }
    cmd=("$wine_run" "$host" "$(winpath "$ini")")
  fi
  local t0 t1 rc=0
  t0=$(date +%s%N)
  "${cmd[@]}" >"$work/job.out" 2>&1 </dev/null || rc=$?
  t1=$(date +%s%N)
  wall=$(( (t1 - t0) / 1000 ))   # microseconds
  [ "$rc" = 0 ] || die "$label, $server, $op: result $rc; $(tail -3 "$work/job.out")"
  local lines word
  [ "$op" = DL ] && word=Ricezione || word=Trasmissione
  lines=$(tail -c +$((mark + 1)) "$log" | grep -c " $word - " || true)
  if [ "$mask" = "*.dat" ]; then expect=$files; else expect=0; fi
  [ "$lines" = "$expect" ] || die "$label, $server, $op: the job logged $lines x '$word - ', expected $expect"
  if [ "$expect" != 0 ]; then
    if [ "$op" = DL ]; then diff -rq "$root/pub/small" "$local" >/dev/null || die "$label, $server: downloaded files differ"
    else diff -rq "$work/up-src" "$root/$remote" >/dev/null || die "$label, $server: uploaded files differ"; fi
  fi
}

# --- the measures ------------------------------------------------------------------
declare -A best
keep_best() { local k=$1 v=$2; if [ -z "${best[$k]:-}" ] || [ "$v" -lt "${best[$k]}" ]; then best[$k]=$v; fi; }
for server in $servers; do
  for op in DL UL; do
    note "$server, $op: $files files x $size bytes, $runs runs ..."
    for _ in $(seq "$runs"); do
      for t in "${targets[@]}"; do
        [ "$server" = sshd ] && [[ "$t" == *"|floor-"* ]] && continue  # the floor speaks FTP only
        run_job "$t" "$server" "$op" "none-matches.x"; keep_best "$t|$server|$op|0" "$wall"
        run_job "$t" "$server" "$op" "*.dat"; keep_best "$t|$server|$op|n" "$wall"
      done
    done
  done
done

secs() { printf '%.2f' "$(echo "$1 / 1000000" | bc -l)"; }
perfile() { printf '%.2f' "$(echo "(${best[$1|n]} - ${best[$1|0]}) / 1000 / $files" | bc -l)"; }
echo
echo "Machine: $(nproc) cores, $(uname -srm), $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Files: $files x $size bytes on $(stat -f -c %T "$work"); data connections $([ "$passive" = 1 ] && echo passive || echo active); best of $runs runs"
echo "$(wine --version 2>/dev/null || echo 'no wine')"
echo
printf '| %-30s | %-9s | %-4s | %9s | %9s | %9s | %8s |\n' target server op "0 files s" "N files s" "ms/file" "x native"
echo "|--------------------------------|-----------|------|-----------|-----------|-----------|----------|"
for server in $servers; do
  for op in DL UL; do
    nat=
    for t in "${targets[@]}"; do
      IFS='|' read -r label kind _ <<<"$t"
      [ -n "${best[$t|$server|$op|n]:-}" ] || continue
      pf=$(perfile "$t|$server|$op")
      [ "$kind" = native ] && nat=$pf
      if [ -n "$nat" ] && [ "$(echo "$nat > 0" | bc -l)" = 1 ]; then x=$(printf '%.1f' "$(echo "$pf / $nat" | bc -l)"); else x=-; fi
      printf '| %-30s | %-9s | %-4s | %9s | %9s | %9s | %8s |\n' "$label" "$server" "$op" \
        "$(secs "${best[$t|$server|$op|0]}")" "$(secs "${best[$t|$server|$op|n]}")" "$pf" "$x"
    done
  done
done
