#!/usr/bin/env bash
# What one upload costs a job beside a large remote folder: the host program uploads
# N small local files with Overwrite=0 (each file is first looked up in the remote
# listing) against listings of different lengths, natively and as the Windows build
# under Wine, and prints milliseconds per file for each listing length.
#
#   bench/upload_listing_cost.sh [--targets "native win32"] [--files N]
#                                [--listings "1000 1000000"] [--runs N] [--dir DIR]
#
#   --targets T    native (build/native/quorinftp) and/or win32 (build/win32/
#                  quorinftp.exe under Wine through cmake/wine-run.sh; QF_WINEPREFIX
#                  is honoured); default both
#   --files N      local files of 1 KiB to upload (default 2000)
#   --listings L   entries of the remote listing, one measure each (default
#                  "1000 1000000")
#   --runs N       runs of each job; the best wall time counts (default 2)
#   --dir DIR      folder for the work folder (default /dev/shm, else /tmp)
#
# The peer is bench/listing_ftp_peer.py: its listing names none of the local files,
# so every file is sent ("STOR", then the job's "SIZE" check). Per file = (wall of
# the job with N files - wall of the same job whose mask matches one local file) /
# (N - 1): the start of the process (and of Wine), the login, the listing, the
# logout and what the first look-up does once (it indexes the listing's names) are
# in both jobs and taken out; what is left is what each further file adds. The
# one-time part is printed too: the job with one file minus the job with none.
# Every run is checked: result 0 and one "Trasmissione - " line per file in the
# host's .LOG. Passive data connections. Not part of the test run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
targets="native win32" files=2000 listings="1000 1000000" runs=2 dir=
while [ $# -gt 0 ]; do
  case "$1" in
    --targets) targets=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --listings) listings=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
die() { echo "upload_listing_cost: $*" >&2; exit 1; }
if [ -z "$dir" ]; then
  dir=/tmp
  [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ] && dir=/dev/shm
fi
work=$(mktemp -d "$dir/qf-upcost.XXXXXX")
peer_pid=
cleanup() {
  [ -n "$peer_pid" ] && kill $peer_pid 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/local"
/usr/bin/python3 - "$work/local" "$files" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    with open(os.path.join(d, "up%05d.dat" % i), "wb") as f:
        f.write(os.urandom(1024))
PY

# One peer per listing length, all started first, so that the runs can alternate
# between them (the machine's load then weighs on both figures alike).
declare -A peer_port
peer_pids=()
for entries in $listings; do
  exec {peer_out}< <(exec /usr/bin/python3 "$here/bench/listing_ftp_peer.py" 0 "$entries")
  peer_pids+=($!)
  read -r "peer_port[$entries]" <&"$peer_out"
done
peer_pid="${peer_pids[*]}"

winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

# run_job <target> <mask>: one job; sets $wall (microseconds)
run_job() {
  local target=$1 mask=$2 host log local_dir ini=$work/job.ini ini_arg cmd
  case "$target" in
    native) host=$here/build/native/quorinftp; local_dir=$work/local/; ini_arg=$ini
            cmd=("$host" "$ini_arg") ;;
    win32) host=$here/build/win32/quorinftp.exe; local_dir="$(winpath "$work/local")\\"
           ini_arg=$(winpath "$ini"); cmd=("$here/cmake/wine-run.sh" "$host" "$ini_arg") ;;
  esac
  [ -e "$host" ] || die "no host program at $host (build the $target preset first)"
  log=${host%.exe}.LOG
  printf '[ZELT]\r\nLocal=%s\r\nRemote=/pub\r\nOperation=UL\r\nServer=127.0.0.1:%s\r\nUser=anonymous\r\nPwd=bench@example.org\r\nPassive=1\r\nOverwrite=%s\r\nMask=%s\r\n' \
    "$local_dir" "$port" "${QF_BENCH_OVERWRITE:-0}" "$mask" > "$ini"
  local mark; mark=$(stat -c %s "$log" 2>/dev/null || echo 0)
  local t0 t1 rc=0
  t0=$(date +%s%N)
  "${cmd[@]}" >"$work/job.out" 2>&1 </dev/null || rc=$?
  t1=$(date +%s%N)
  wall=$(( (t1 - t0) / 1000 ))
  [ "$rc" = 0 ] || die "$target, mask $mask: result $rc; $(tail -3 "$work/job.out")"
  local lines expect=0
  lines=$(tail -c +$((mark + 1)) "$log" | grep -c " Trasmissione - " || true)
  [ "$mask" = "*.dat" ] && expect=$files
  [ "$mask" = "up00000.dat" ] && expect=1
  [ "$lines" = "$expect" ] || die "$target: the job logged $lines uploads, expected $expect"
}

declare -A best
keep_best() { if [ -z "${best[$1]:-}" ] || [ "$2" -lt "${best[$1]}" ]; then best[$1]=$2; fi; }
for r in $(seq "$runs"); do
  echo "run $r of $runs: $files files against listings of $listings entries ..." >&2
  for entries in $listings; do
    port=${peer_port[$entries]}
    for t in $targets; do
      run_job "$t" "none-matches.x"; keep_best "$t|$entries|0" "$wall"
      run_job "$t" "up00000.dat"; keep_best "$t|$entries|1" "$wall"
      run_job "$t" "*.dat"; keep_best "$t|$entries|n" "$wall"
    done
  done
done

echo
echo "Machine: $(nproc) cores, $(uname -srm), $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Uploads: $files x 1024 bytes on $(stat -f -c %T "$work"), Overwrite=${QF_BENCH_OVERWRITE:-0}, passive; best of $runs alternating runs"
echo
printf '| %-6s | %15s | %9s | %9s | %9s | %12s | %7s |\n' target "listing entries" "0 files s" "1 file s" \
  "N files s" "first file s" "ms/file"
echo "|--------|-----------------|-----------|-----------|-----------|--------------|---------|"
for t in $targets; do
  for entries in $listings; do
    z=${best[$t|$entries|0]} o=${best[$t|$entries|1]} n=${best[$t|$entries|n]}
    printf '| %-6s | %15s | %9.2f | %9.2f | %9.2f | %12.2f | %7.3f |\n' "$t" "$entries" \
      "$(echo "$z / 1000000" | bc -l)" "$(echo "$o / 1000000" | bc -l)" \
      "$(echo "$n / 1000000" | bc -l)" "$(echo "($o - $z) / 1000000" | bc -l)" \
      "$(echo "($n - $o) / 1000 / ($files - 1)" | bc -l)"
  done
done
