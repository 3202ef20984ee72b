#!/usr/bin/env bash
# Measures whole jobs of the host program against curl doing the same work against the
# same vsftpd on loopback, in the same run, and prints a table of ratios.
#
#   bench/job_vs_curl.sh [--size-mib N] [--files N] [--listing N]
#
# Not part of the test run. Needs a native build (made if missing), vsftpd, curl and
# GNU time (installed if missing).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
size_mib=1024 files=1000 listing=100000
while [ $# -gt 0 ]; do
  case "$1" in
    --size-mib) size_mib=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --listing) listing=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

need=()
command -v vsftpd >/dev/null || [ -x /usr/sbin/vsftpd ] || need+=(vsftpd)
command -v curl >/dev/null || need+=(curl)
[ -x /usr/bin/time ] || need+=(time)
command -v bc >/dev/null || need+=(bc)
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}" >/dev/null
fi
host="$here/build/native/quorinftp"
if [ ! -x "$host" ]; then
  (cd "$here" && cmake --preset native >/dev/null && cmake --build --preset native >/dev/null)
fi

work=$(mktemp -d /tmp/qf-bench.XXXXXX)
port=$((30000 + RANDOM % 20000))
cleanup() { [ -n "${vs_pid:-}" ] && kill "$vs_pid" 2>/dev/null; [ -n "${slow_pid:-}" ] && kill "$slow_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# --- the server -----------------------------------------------------------------
mkdir -p "$work/root/pub" "$work/local"
chmod 555 "$work/root"; chmod 777 "$work/root/pub"
cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
anonymous_enable=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
no_anon_password=YES
anon_root=$work/root
seccomp_sandbox=NO
pasv_enable=YES
pasv_min_port=$((port + 1))
pasv_max_port=$((port + 200))
pasv_address=127.0.0.1
background=NO
run_as_launching_user=YES
xferlog_enable=NO
anon_umask=022
max_per_ip=0
max_clients=0
CONF
/usr/sbin/vsftpd "$work/vsftpd.conf" >"$work/vsftpd.log" 2>&1 &
vs_pid=$!
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done
url="ftp://127.0.0.1:$port"

# job INI: operation, remote folder, local folder, mask
write_ini() {
  cat > "$work/job.ini" <<INI
[ZELT]
Local=$3
Remote=$2
DirLog=$work/
Operation=$1
Server=127.0.0.1:$port
User=anonymous
Pwd=bench
Passive=1
Overwrite=1
Mask=$4
INI
}

# measure <label> <command...>: wall, user+sys CPU and peak RSS (KiB) into $m_*
measure() {
  local out="$work/time.out"
  /usr/bin/time -f "%e %U %S %M" -o "$out" "$@" >/dev/null 2>&1 || true
  read -r m_wall m_user m_sys m_rss < "$out"
  m_cpu=$(echo "$m_user + $m_sys" | bc -l)
}
ratio() { echo "scale=3; if ($2 == 0) 0 else $1 / $2" | bc -l; }

rows=()
row() { rows+=("$(printf '| %-34s | %9s | %9s | %7s | %s |' "$1" "$2" "$3" "$4" "$5")"); }

# --- 1. one big file down and up --------------------------------------------------
head -c $((size_mib * 1048576)) /dev/zero > "$work/root/pub/big.bin"
mkdir -p "$work/dl" "$work/ul"
write_ini DL /pub "$work/dl" "big.bin"
measure "$host" "$work/job.ini"; j_wall=$m_wall j_cpu=$m_cpu j_rss=$m_rss
cmp -s "$work/root/pub/big.bin" "$work/dl/big.bin" || echo "warning: job download differs" >&2
rm -f "$work/dl/big.bin"
measure curl -s -o "$work/dl/big.bin" "$url/pub/big.bin"; c_wall=$m_wall c_cpu=$m_cpu
row "download ${size_mib} MiB, wall s" "$j_wall" "$c_wall" "$(ratio "$j_wall" "$c_wall")" "≤ 1.05"
row "download ${size_mib} MiB, CPU s" "$j_cpu" "$c_cpu" "$(ratio "$j_cpu" "$c_cpu")" "≤ 1.2"
row "download ${size_mib} MiB, peak RSS MiB" "$((j_rss / 1024))" "-" "-" "< 16"

mv "$work/dl/big.bin" "$work/ul/up.bin"; rm -f "$work/root/pub/big.bin"
mkdir -p "$work/root/pub/up"; chmod 777 "$work/root/pub/up"
write_ini UL /pub/up "$work/ul" "up.bin"
measure "$host" "$work/job.ini"; j_wall=$m_wall j_cpu=$m_cpu j_rss=$m_rss
cmp -s "$work/ul/up.bin" "$work/root/pub/up/up.bin" || echo "warning: job upload differs" >&2
rm -f "$work/root/pub/up/up.bin"
measure curl -s -T "$work/ul/up.bin" "$url/pub/up/up.bin"; c_wall=$m_wall c_cpu=$m_cpu
row "upload ${size_mib} MiB, wall s" "$j_wall" "$c_wall" "$(ratio "$j_wall" "$c_wall")" "≤ 1.05"
row "upload ${size_mib} MiB, CPU s" "$j_cpu" "$c_cpu" "$(ratio "$j_cpu" "$c_cpu")" "≤ 1.2"
row "upload ${size_mib} MiB, peak RSS MiB" "$((j_rss / 1024))" "-" "-" "< 16"
rm -rf "$work/ul" "$work/root/pub/up"

# --- 2. many small files ------------------------------------------------------------
mkdir -p "$work/root/pub/small" "$work/sdl" "$work/sul" "$work/cdl"
for i in $(seq -w 1 "$files"); do head -c 1024 /dev/urandom > "$work/root/pub/small/f$i.dat"; done
write_ini DL /pub/small "$work/sdl" "*.dat"
measure "$host" "$work/job.ini"; j_wall=$m_wall
got=$(ls "$work/sdl" | wc -l); [ "$got" = "$files" ] || echo "warning: job got $got of $files files" >&2
: > "$work/curl.cfg"
for f in "$work"/root/pub/small/*.dat; do n=$(basename "$f"); printf 'url = "%s/pub/small/%s"\noutput = "%s/cdl/%s"\n' "$url" "$n" "$work" "$n" >> "$work/curl.cfg"; done
measure curl -s -K "$work/curl.cfg"; c_wall=$m_wall
row "download $files × 1 KiB, wall s" "$j_wall" "$c_wall" "$(ratio "$j_wall" "$c_wall")" "≤ 1.5"

mv "$work/sdl"/*.dat "$work/sul/"
mkdir -p "$work/root/pub/sup" "$work/root/pub/cup"; chmod 777 "$work/root/pub/sup" "$work/root/pub/cup"
write_ini UL /pub/sup "$work/sul" "*.dat"
measure "$host" "$work/job.ini"; j_wall=$m_wall
list=$(cd "$work/sul" && ls | paste -sd, -)
measure bash -c "cd '$work/sul' && curl -s -T '{$list}' '$url/pub/cup/'"; c_wall=$m_wall
row "upload $files × 1 KiB, wall s" "$j_wall" "$c_wall" "$(ratio "$j_wall" "$c_wall")" "≤ 1.5"
rm -rf "$work/root/pub/small" "$work/root/pub/sup" "$work/root/pub/cup" "$work/sdl" "$work/sul" "$work/cdl"

# --- 3. waiting on a slow final reply ------------------------------------------------
slow_port=$((port + 300))
/usr/bin/python3 "$here/bench/slow_ftp_peer.py" "$slow_port" 5 &
slow_pid=$!
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$slow_port) 2>/dev/null && break; sleep 0.1; done
mkdir -p "$work/slow"
write_ini DL / "$work/slow" "*.bin"
sed -i "s/^Server=.*/Server=127.0.0.1:$slow_port/" "$work/job.ini"
measure "$host" "$work/job.ini"
row "5 s wait for a final reply, CPU s" "$m_cpu" "-" "-" "< 0.05"
kill "$slow_pid" 2>/dev/null || true; slow_pid=

# --- 4. a listing of many entries -----------------------------------------------------
mkdir -p "$work/root/pub/many" "$work/many"
/usr/bin/python3 - "$work/root/pub/many" "$listing" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    open(os.path.join(d, "entry%06d.txt" % i), "w").close()
PY
write_ini DL /pub/many "$work/many" "nothing-matches"
measure "$host" "$work/job.ini"
row "listing of $listing entries, peak RSS MiB" "$((m_rss / 1024))" "-" "-" "< 64"
row "listing of $listing entries, wall s" "$m_wall" "-" "-" "-"

echo "Machine: $(nproc) cores, $(uname -srm)"
echo
echo "| measure                            |       job |      curl | job/curl | target |"
echo "|------------------------------------|-----------|-----------|---------|--------|"
printf '%s\n' "${rows[@]}"
