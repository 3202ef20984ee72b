#!/usr/bin/env bash
# Measures whole jobs of the host program against curl doing the same work against the
# same vsftpd on loopback, in the same run, and prints a table of ratios.
#
#   bench/job_vs_curl.sh [--build DIR] [--size-mib N] [--files N] [--listing N]
#                        [--runs N] [--delay S] [--dir DIR] [--keep] [--passive]
#
#   --build DIR   native build folder holding quorinftp and libQuorinFTP.so
#                 (default build/native; configured and built if the programs are missing)
#   --size-mib N  size of the big file (default 1024)
#   --files N     number of 1 KiB files (default 1000)
#   --listing N   entries of the big listing (default 100000)
#   --runs N      job and curl run alternately N times per measure; the best wall and
#                 CPU of each side are compared, the highest peak RSS is shown (default 3)
#   --delay S     the slow server's pause before its final reply to RETR (default 5)
#   --dir DIR     folder that holds the work folder: the server's files and the job's
#                 local folders (default /dev/shm when it is a tmpfs with room for the
#                 big files, else /tmp; see "Where the files are" in bench/README.md)
#   --keep        keep the work folder (server root, logs) for a look afterwards
#   --passive     job and curl use passive data connections (default: active, "PORT")
#   --tls         FTP over TLS: vsftpd with a throw-away certificate (made with the
#                 openssl tool, session reuse required), the job with Secure=1 and the
#                 certificate pinned, curl with --ssl-reqd trusting that certificate;
#                 only the big file down and up is measured (targets: wall <= 1.1,
#                 CPU <= 1.2 of curl's); passive data connections (curl 7.88 hangs
#                 in an active-mode TLS download here)
#
# Not part of the test run. Every measured run is checked: the job's exit code and the
# lines it wrote to its .LOG (beside the host program), its marker files, the transfers
# and connections that vsftpd logged, and the bytes on both sides. A run that did not do
# its work stops the script instead of giving a figure. Needs vsftpd, curl, GNU time and
# bc (installed with apt-get if missing).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
size_mib=1024 files=1000 listing=100000 runs=3 delay=5 build="" keep=0 passive=0 dir= tls=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --size-mib) size_mib=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --listing) listing=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --delay) delay=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --passive) passive=1; shift ;;
    --tls) tls=1; passive=1; shift ;;
    -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
die() { echo "job_vs_curl: $*" >&2; exit 1; }

need=()
[ -x /usr/sbin/vsftpd ] || need+=(vsftpd)
command -v curl >/dev/null || need+=(curl)
[ -x /usr/bin/time ] || need+=(time)
command -v bc >/dev/null || need+=(bc)
install_missing ${need[@]+"${need[@]}"}

build=${build:-$here/build/native}
build=$(mkdir -p "$build" && cd "$build" && pwd)
host="$build/quorinftp"
if [ ! -x "$host" ] || [ ! -e "$build/libQuorinFTP.so" ]; then
  echo "building the host program and the library in $build ..." >&2
  if [ "$build" = "$here/build/native" ]; then
    (cd "$here" && cmake --preset native >/dev/null)
  else
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target quorinftp QuorinFTP -j2 >/dev/null
fi
[ -x "$host" ] || die "no host program at $host"
# The host writes its activity log beside itself, named after itself.
joblog="$build/quorinftp.LOG"

# The big file lives in up to five copies at once (server, job, curl, both uploads).
# On an ext4 disk vsftpd's close of each uploaded file waits for its write-back (it
# truncates the file before writing it): half a second of a 1 GiB upload for either
# client, varying by more than the clients differ. tmpfs takes the disk out of the
# figures.
if [ -z "$dir" ]; then
  dir=/tmp
  if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
    free_kib=$(df -Pk /dev/shm | awk 'NR == 2 {print $4}')
    [ "${free_kib:-0}" -gt $(( (5 * size_mib + 256) * 1024 )) ] && dir=/dev/shm
  fi
fi
[ -d "$dir" ] && [ -w "$dir" ] || die "no writable folder $dir"
work=$(mktemp -d "$dir/qf-bench.XXXXXX")
# Under errexit a failing kill (the process has already ended) would end the clean-up
# before the folder goes, hence the "|| true".
cleanup() {
  [ -n "${vs_pid:-}" ] && kill "$vs_pid" 2>/dev/null || true
  [ -n "${slow_pid:-}" ] && kill "$slow_pid" 2>/dev/null || true
  if [ "$keep" = 1 ]; then echo "work folder kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# A port that nobody listens on, with the 200 above it for passive data connections,
# below the system's range of ephemeral ports (the job's own listeners and every
# client socket take theirs from that range, thousands in one run).
eph_low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
for _ in $(seq 20); do
  port=$((10000 + RANDOM % (eph_low - 10400)))
  port_free "$port" && break
done

# --- the server -----------------------------------------------------------------
# vsftpd logs each connection and each completed transfer (not each command) to
# vs.log; the checks below count those lines. Run as the launching user it does not
# change its root: a session starts in anon_root, so remote folders are relative
# ("pub", as curl's URLs give them).
mkdir -p "$work/root/pub"
chmod 555 "$work/root"; chmod 777 "$work/root/pub"
tls_ini=
tls_settings=()
if [ "$tls" = 1 ]; then
  command -v openssl >/dev/null || die "--tls needs the openssl tool"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/tls.key" -out "$work/tls.crt" \
    -days 30 -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
  tls_settings=(ssl_enable=YES allow_anon_ssl=YES force_anon_logins_ssl=YES
    force_anon_data_ssl=YES require_ssl_reuse=YES ssl_ciphers=HIGH
    rsa_cert_file="$work/tls.crt" rsa_private_key_file="$work/tls.key")
  fp=$(openssl x509 -in "$work/tls.crt" -noout -fingerprint -sha256 | sed 's/.*=//')
  tls_ini="Secure=1
Certificate=$fp"
fi
# The project's one server starter, with this benchmark's settings on top: passive
# ports above the control port, a log of every connection and transfer, no limits.
/usr/bin/python3 "$here/tests/support/ftp_servers.py" vsftpd "$work/root" "$work/vsftpd.port" \
  --port "$port" pasv_min_port=$((port + 1)) pasv_max_port=$((port + 200)) \
  xferlog_enable=YES xferlog_std_format=NO log_ftp_protocol=NO vsftpd_log_file="$work/vs.log" \
  use_localtime=NO max_per_ip=0 max_clients=0 "${tls_settings[@]}" >"$work/vsftpd.out" 2>&1 &
vs_pid=$!
wait_port "$vs_pid" "$port" || { cat "$work/vsftpd.out" >&2; die "vsftpd did not start on port $port"; }
url="ftp://127.0.0.1:$port"
# Job and curl use the same kind of data connection and the same commands for it
# ("PORT" by default, "PASV" with --passive). Active mode is the default because
# curl 7.88 in passive mode now and then sleeps a whole second after the reply to
# "PASV" (it reads the reply, then polls only its own wake-up socket with a 1000 ms
# time-out), which made its figures for 1000 files swing from 0.5 s to over 100 s.
# In passive mode curl connects to the control connection's address instead of the
# one in the reply, as the job does.
if [ "$passive" = 1 ]; then
  curl=(curl -sS --disable-epsv --ftp-skip-pasv-ip)
else
  curl=(curl -sS --ftp-port 127.0.0.1 --disable-eprt)
fi
# curl over TLS checks the server against the same certificate the job pins.
[ "$tls" = 1 ] && curl+=(--ssl-reqd --cacert "$work/tls.crt")

# job INI: operation, remote folder, local folder, mask [, server]
write_ini() {
  cat > "$work/job.ini" <<INI
[ZELT]
Local=$3
Remote=$2
DirLog=$work/
Operation=$1
Server=${5:-127.0.0.1:$port}
User=anonymous
Pwd=bench@example.org
Passive=$passive
Overwrite=1
Mask=$4
$tls_ini
INI
}

# Counters that each measured run is checked against.
mark() {
  mark_log=$(stat -c %s "$joblog" 2>/dev/null || echo 0)
  mark_vs=$(wc -l < "$work/vs.log" 2>/dev/null || echo 0)
  rm -f "$work/ZELT3OK.LOG" "$work/ZELT3END.LOG"
}
new_job_log() { tail -c +$((mark_log + 1)) "$joblog" 2>/dev/null || true; }
new_vs_log() { tail -n +$((mark_vs + 1)) "$work/vs.log" 2>/dev/null || true; }
count() { grep -c -- "$1" || true; }   # count lines of stdin holding $1
# check_vs <what> <connections> <OK DOWNLOAD|OK UPLOAD> <transfers>
check_vs() {
  local log c t
  log=$(new_vs_log)
  c=$(printf '%s\n' "$log" | count 'CONNECT: Client')
  t=$(printf '%s\n' "$log" | count "$3: ")
  [ "$c" = "$2" ] || die "$1: vsftpd saw $c connections, expected $2"
  [ "$t" = "$4" ] || die "$1: vsftpd logged $t × '$3', expected $4"
  ! printf '%s\n' "$log" | grep -q 'FAIL' || die "$1: vsftpd logged a failure: $(printf '%s\n' "$log" | grep FAIL | head -1)"
}
# check_job <what> <Ricezione|Trasmissione> <files> <marker files expected...>
check_job() {
  local log n
  log=$(new_job_log)
  printf '%s\n' "$log" > "$work/last-job.log"
  [ "$m_status" = 0 ] || die "$1: job ended with result $m_status; its log: $(printf '%s' "$log" | tail -5)"
  n=$(printf '%s\n' "$log" | count " $2 - ")
  [ "$n" = "$3" ] || die "$1: the job logged $n × '$2 - ', expected $3"
  ! printf '%s\n' "$log" | grep -q 'Errore' || die "$1: the job logged an error: $(printf '%s\n' "$log" | grep Errore | head -1)"
  shift 3
  for f in "$@"; do [ -e "$work/$f" ] || die "job: marker $f missing"; done
}

# measure <command...>: wall, user+sys CPU (seconds), peak RSS (KiB) and exit status
# of the command into $m_*. CPU comes from wait4 to the microsecond (GNU time prints
# only 10 ms steps, too coarse for the waiting figure); it includes GNU time's own
# fraction of a millisecond. The peak RSS is GNU time's: its child starts small,
# whereas a child of Python would carry the interpreter's size (the peak survives
# exec).
measure() {
  sync
  read -r m_wall m_cpu m_status < <(/usr/bin/python3 - "$work/cmd.out" "$work/cmd.err" \
      /usr/bin/time -f %M -o "$work/rss.out" "$@" <<'PY'
import os, subprocess, sys, time
out, err, cmd = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(out, "wb") as o, open(err, "wb") as e:
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=o, stderr=e)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
code = os.waitstatus_to_exitcode(status)
print("%.3f %.4f %d" % (wall, ru.ru_utime + ru.ru_stime, code))
PY
)
  m_rss=$(tail -n 1 "$work/rss.out")
}
curl_ok() { [ "$m_status" = 0 ] || die "$1: curl ended with $m_status: $(tail -3 "$work/cmd.err")"; }
# best-of bookkeeping: best <name> <value> keeps the smallest, top <name> the largest
best() { if [ -z "${!1:-}" ] || [ "$(echo "$2 < ${!1}" | bc -l)" = 1 ]; then printf -v "$1" %s "$2"; fi; }
top() { if [ -z "${!1:-}" ] || [ "$2" -gt "${!1}" ]; then printf -v "$1" %s "$2"; fi; }
ratio() { if [ "$(echo "$2 == 0" | bc -l)" = 1 ]; then echo -; else printf '%.2f' "$(echo "$1 / $2" | bc -l)"; fi; }
mib() { printf '%.1f' "$(echo "$1 / 1024" | bc -l)"; }
# verdict <value> <op> <limit>
verdict() { if [ "$1" != - ] && [ "$(echo "$1 $2 $3" | bc -l)" = 1 ]; then echo met; else echo MISSED; fi; }

rows=()
row() { rows+=("$(printf '| %-40s | %9s | %9s | %8s | %-8s | %-6s |' "$@")"); }
note() { echo "$*" >&2; }

# --- 1. one big file down and up --------------------------------------------------
note "1. ${size_mib} MiB down and up, $runs runs each ..."
head -c $((size_mib * 1048576)) /dev/urandom > "$work/root/pub/big.bin"
mkdir -p "$work/dl" "$work/ul" "$work/cdl"
cp "$work/root/pub/big.bin" "$work/ul/up.bin"
mkdir -p "$work/root/pub/up"; chmod 777 "$work/root/pub/up"
jw= jc= jr= cw= cc= cr=
for _ in $(seq "$runs"); do
  rm -f "$work/dl/big.bin"; write_ini DL pub "$work/dl" "big.bin"; mark
  measure "$host" "$work/job.ini"
  check_job "job download" Ricezione 1 ZELT3OK.LOG ZELT3END.LOG
  check_vs "job download" 1 "OK DOWNLOAD" 1
  cmp -s "$work/root/pub/big.bin" "$work/dl/big.bin" || die "job download differs"
  best jw "$m_wall"; best jc "$m_cpu"; top jr "$m_rss"
  rm -f "$work/cdl/big.bin"; mark
  measure "${curl[@]}" -o "$work/cdl/big.bin" "$url/pub/big.bin"
  curl_ok "curl download"; check_vs "curl download" 1 "OK DOWNLOAD" 1
  cmp -s "$work/root/pub/big.bin" "$work/cdl/big.bin" || die "curl download differs"
  best cw "$m_wall"; best cc "$m_cpu"; top cr "$m_rss"
done
rm -f "$work/dl/big.bin" "$work/cdl/big.bin"
wall_target=1.05; [ "$tls" = 1 ] && wall_target=1.1
r=$(ratio "$jw" "$cw"); row "download ${size_mib} MiB, wall s" "$jw" "$cw" "$r" "<= $wall_target" "$(verdict "$r" '<=' $wall_target)"
r=$(ratio "$jc" "$cc"); row "download ${size_mib} MiB, CPU s" "$jc" "$cc" "$r" "<= 1.2" "$(verdict "$r" '<=' 1.2)"
row "download ${size_mib} MiB, peak RSS MiB" "$(mib "$jr")" "$(mib "$cr")" "-" "< 16" "$(verdict "$jr" '<' 16384)"

jw= jc= jr= cw= cc= cr=
for _ in $(seq "$runs"); do
  rm -f "$work/root/pub/up/up.bin"; write_ini UL pub/up "$work/ul" "up.bin"; mark
  measure "$host" "$work/job.ini"
  check_job "job upload" Trasmissione 1 ZELT3END.LOG
  check_vs "job upload" 1 "OK UPLOAD" 1
  cmp -s "$work/ul/up.bin" "$work/root/pub/up/up.bin" || die "job upload differs"
  best jw "$m_wall"; best jc "$m_cpu"; top jr "$m_rss"
  rm -f "$work/root/pub/up/up.bin"; mark
  measure "${curl[@]}" -T "$work/ul/up.bin" "$url/pub/up/up.bin"
  curl_ok "curl upload"; check_vs "curl upload" 1 "OK UPLOAD" 1
  cmp -s "$work/ul/up.bin" "$work/root/pub/up/up.bin" || die "curl upload differs"
  best cw "$m_wall"; best cc "$m_cpu"; top cr "$m_rss"
done
r=$(ratio "$jw" "$cw"); row "upload ${size_mib} MiB, wall s" "$jw" "$cw" "$r" "<= $wall_target" "$(verdict "$r" '<=' $wall_target)"
r=$(ratio "$jc" "$cc"); row "upload ${size_mib} MiB, CPU s" "$jc" "$cc" "$r" "<= 1.2" "$(verdict "$r" '<=' 1.2)"
row "upload ${size_mib} MiB, peak RSS MiB" "$(mib "$jr")" "$(mib "$cr")" "-" "< 16" "$(verdict "$jr" '<' 16384)"
rm -rf "$work/ul" "$work/dl" "$work/cdl" "$work/root/pub/up" "$work/root/pub/big.bin"

table() {
  echo
  echo "Machine: $(nproc) cores, $(uname -srm), $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Files: $work ($(stat -f -c %T "$work"))"
  echo "Data connections: $([ "$passive" = 1 ] && echo passive || echo active)$([ "$tls" = 1 ] && echo ', FTP over TLS (explicit, session reuse required)')"
  echo "Build: $build ($(grep -m1 '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" 2>/dev/null | cut -d= -f2)); $(curl --version | head -1 | cut -d' ' -f1-2); best of $runs runs"
  echo
  printf '| %-40s | %9s | %9s | %8s | %-8s | %-6s |\n' measure job curl job/curl target result
  echo "|------------------------------------------|-----------|-----------|----------|----------|--------|"
  printf '%s\n' "${rows[@]}"
}
if [ "$tls" = 1 ]; then
  table
  exit 0
fi

# --- 2. many small files ------------------------------------------------------------
# curl gets one config file naming every transfer, so it runs them all over one
# control connection (checked in vsftpd's log).
note "2. $files x 1 KiB down and up, $runs runs each ..."
mkdir -p "$work/root/pub/small" "$work/sdl" "$work/cdl" "$work/sul"
/usr/bin/python3 - "$work/root/pub/small" "$files" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    with open(os.path.join(d, "f%05d.dat" % i), "wb") as f:
        f.write(os.urandom(1024))
PY
cp "$work"/root/pub/small/*.dat "$work/sul/"
: > "$work/curl-dl.cfg"; : > "$work/curl-ul.cfg"
for f in "$work"/root/pub/small/*.dat; do
  n=$(basename "$f")
  printf 'url = "%s/pub/small/%s"\noutput = "%s/cdl/%s"\n' "$url" "$n" "$work" "$n" >> "$work/curl-dl.cfg"
  printf 'upload-file = "%s/sul/%s"\nurl = "%s/pub/cup/%s"\n' "$work" "$n" "$url" "$n" >> "$work/curl-ul.cfg"
done
same_files() { diff -rq "$1" "$2" >/dev/null || die "$3: the files differ ($1, $2)"; }
jw= jc= cw= cc=
for _ in $(seq "$runs"); do
  rm -f "$work"/sdl/*; write_ini DL pub/small "$work/sdl" "*.dat"; mark
  measure "$host" "$work/job.ini"
  check_job "job download of $files files" Ricezione "$files" ZELT3OK.LOG ZELT3END.LOG
  check_vs "job download of $files files" 1 "OK DOWNLOAD" "$files"
  same_files "$work/root/pub/small" "$work/sdl" "job download of $files files"
  best jw "$m_wall"; best jc "$m_cpu"
  rm -f "$work"/cdl/*; mark
  measure "${curl[@]}" -K "$work/curl-dl.cfg"
  curl_ok "curl download of $files files"; check_vs "curl download of $files files" 1 "OK DOWNLOAD" "$files"
  same_files "$work/root/pub/small" "$work/cdl" "curl download of $files files"
  best cw "$m_wall"; best cc "$m_cpu"
done
r=$(ratio "$jw" "$cw"); row "download $files x 1 KiB, wall s" "$jw" "$cw" "$r" "<= 1.5" "$(verdict "$r" '<=' 1.5)"
r=$(ratio "$jc" "$cc"); row "download $files x 1 KiB, CPU s" "$jc" "$cc" "$r" "-" "-"

jw= jc= cw= cc=
for _ in $(seq "$runs"); do
  rm -rf "$work/root/pub/sup"; mkdir -p "$work/root/pub/sup"; chmod 777 "$work/root/pub/sup"
  write_ini UL pub/sup "$work/sul" "*.dat"; mark
  measure "$host" "$work/job.ini"
  check_job "job upload of $files files" Trasmissione "$files" ZELT3END.LOG
  check_vs "job upload of $files files" 1 "OK UPLOAD" "$files"
  same_files "$work/sul" "$work/root/pub/sup" "job upload of $files files"
  best jw "$m_wall"; best jc "$m_cpu"
  rm -rf "$work/root/pub/cup"; mkdir -p "$work/root/pub/cup"; chmod 777 "$work/root/pub/cup"; mark
  measure "${curl[@]}" -K "$work/curl-ul.cfg"
  curl_ok "curl upload of $files files"; check_vs "curl upload of $files files" 1 "OK UPLOAD" "$files"
  same_files "$work/sul" "$work/root/pub/cup" "curl upload of $files files"
  best cw "$m_wall"; best cc "$m_cpu"
done
r=$(ratio "$jw" "$cw"); row "upload $files x 1 KiB, wall s" "$jw" "$cw" "$r" "<= 1.5" "$(verdict "$r" '<=' 1.5)"
r=$(ratio "$jc" "$cc"); row "upload $files x 1 KiB, CPU s" "$jc" "$cc" "$r" "-" "-"
rm -rf "$work/root/pub/small" "$work/root/pub/sup" "$work/root/pub/cup" "$work/sdl" "$work/sul" "$work/cdl"

# --- 3. waiting on a slow final reply ------------------------------------------------
# The peer writes when its pause inside RETR begins and ends; the job must have been
# inside that RETR for the whole pause (the final reply comes only after it). The same
# job against a peer without the pause gives the CPU of everything else, so the
# difference is the CPU of the wait itself.
note "3. a final reply after $delay s ..."
# The peer takes a free port of the system's choice and names it on its first line.
/usr/bin/python3 "$here/bench/slow_ftp_peer.py" 0 "$delay" "$work/slow-peer.log" > "$work/slow-peer.port" &
slow_pid=$!
for _ in $(seq 100); do [ -s "$work/slow-peer.port" ] && break; sleep 0.1; done
slow_port=$(head -n 1 "$work/slow-peer.port")
[ -n "$slow_port" ] && wait_port "$slow_pid" "$slow_port" || die "the slow peer did not start"
mkdir -p "$work/slow"
slow_job() { # label, delay in the command's user name (the peer reads it from USER)
  rm -f "$work/slow/slow.bin"; : > "$work/slow-peer.log"
  write_ini DL / "$work/slow" "*.bin" "127.0.0.1:$slow_port"
  sed -i "s/^User=.*/User=wait$1/; s/^Passive=.*/Passive=1/" "$work/job.ini"
  mark
  measure "$host" "$work/job.ini"
  check_job "job against the slow peer" Ricezione 1 ZELT3OK.LOG ZELT3END.LOG
  [ "$(stat -c %s "$work/slow/slow.bin")" = 4096 ] || die "slow peer: the file did not arrive whole"
}
slow_job 0; base_cpu=$m_cpu
slow_job "$delay"; wait_cpu=$m_cpu wait_wall=$m_wall
grep -q "^wait-begin RETR" "$work/slow-peer.log" && grep -q "^wait-end RETR" "$work/slow-peer.log" \
  || die "slow peer: no pause inside RETR was logged"
grep -q "^final-reply-sent" "$work/slow-peer.log" || die "slow peer: the final reply was not sent"
[ "$(echo "$wait_wall >= $delay" | bc -l)" = 1 ] || die "slow peer: the job took $wait_wall s, less than the pause"
kill "$slow_pid" 2>/dev/null || true; wait "$slow_pid" 2>/dev/null || true; slow_pid=
# Judged on the whole job's CPU, which holds the wait; the difference to the run
# without the pause is the wait alone, within the noise of two runs.
d=$(printf '%.4f' "$(echo "$wait_cpu - $base_cpu" | bc -l)")
row "${delay} s wait for a final reply, CPU s" "$wait_cpu" "-" "-" "< 0.05" "$(verdict "$wait_cpu" '<' 0.05)"
row "  the wait alone (minus a run without)" "$d" "-" "-" "-" "-"
row "  whole job with that wait, wall s" "$wait_wall" "-" "-" "-" "-"

# --- 4. a listing of many entries -----------------------------------------------------
# No name matches the mask, so the job lists, parses and selects, and transfers nothing.
note "4. a listing of $listing entries ..."
mkdir -p "$work/root/pub/many" "$work/many"
/usr/bin/python3 - "$work/root/pub/many" "$listing" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    open(os.path.join(d, "entry%06d.txt" % i), "w").close()
PY
jw= jr= cw= cr=
for _ in $(seq "$runs"); do
  write_ini DL pub/many "$work/many" "nothing-matches"; mark
  measure "$host" "$work/job.ini"
  check_job "job listing" Ricezione 0 ZELT3END.LOG
  check_vs "job listing" 1 "OK DOWNLOAD" 0
  best jw "$m_wall"; top jr "$m_rss"
  mark
  measure "${curl[@]}" -o "$work/curl-list.txt" "$url/pub/many/"
  curl_ok "curl listing"
  got=$(wc -l < "$work/curl-list.txt"); [ "$got" -ge "$listing" ] || die "curl listing: $got lines"
  best cw "$m_wall"; top cr "$m_rss"
done
row "listing of $listing entries, peak RSS MiB" "$(mib "$jr")" "$(mib "$cr")" "-" "< 64" "$(verdict "$jr" '<' 65536)"
lr=$(ratio "$jw" "$cw")
row "listing of $listing entries, wall s" "$jw" "$cw" "$lr" "<= 1.3" "$(verdict "$lr" '<=' 1.3)"

echo
echo "Machine: $(nproc) cores, $(uname -srm), $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Files: $work ($(stat -f -c %T "$work"))"
echo "Data connections: $([ "$passive" = 1 ] && echo passive || echo active) (the slow peer: passive)"
echo "Build: $build ($(grep -m1 '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" 2>/dev/null | cut -d= -f2)); $(curl --version | head -1 | cut -d' ' -f1-2); best of $runs runs"
echo
printf '| %-40s | %9s | %9s | %8s | %-8s | %-6s |\n' measure job curl job/curl target result
echo "|------------------------------------------|-----------|-----------|----------|----------|--------|"
printf '%s\n' "${rows[@]}"
