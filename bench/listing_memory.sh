#!/usr/bin/env bash
# Peak memory of a whole job whose listing has many entries, on either target.
#
#   bench/listing_memory.sh [--target native|win32] [--build DIR] [--entries N]
#                           [--name-length N] [--match]
#
#   --target T       native (build/native/quorinftp) or win32 (build/win32/quorinftp.exe
#                    under Wine, through cmake/wine-run.sh; QF_WINEPREFIX is honoured)
#   --build DIR      the build folder of that target (default build/<target>)
#   --entries N      entries of the listing (default 2000000, about 140 MB of text)
#   --name-length N  length of each file name (default 16)
#   --match          every name matches the job's mask ("*.dat"): all entries become
#                    download candidates; the peer then refuses the first "RETR", so
#                    the job ends with result 6 having fetched nothing
#
# The job lists the remote folder (passive mode) against bench/listing_ftp_peer.py,
# which makes the listing as it sends it, parses it and selects nothing (no name
# matches the mask), or with --match every entry. Printed: the job's result code,
# wall time and peak RSS (GNU time's maximum resident set size of the job's process;
# under Wine the Wine process that runs the program, Wine's own memory included). A
# result other than 0 is reported as such (a listing past the bound fails with
# result 6 by design, and so does --match at its first file).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
target=native build="" entries=2000000 name_length=16 mask=nothing-matches
while [ $# -gt 0 ]; do
  case "$1" in
    --target) target=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --entries) entries=$2; shift 2 ;;
    --name-length) name_length=$2; shift 2 ;;
    --match) mask='*.dat'; shift ;;
    -h|--help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
build=${build:-$here/build/$target}
case "$target" in
  native) host="$build/quorinftp"; run=("$host") ;;
  win32) host="$build/quorinftp.exe"; run=("$here/cmake/wine-run.sh" "$host") ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
[ -e "$host" ] || { echo "no host program at $host (build the $target preset first)" >&2; exit 1; }
[ -x /usr/bin/time ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -q time >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/qf-listing-mem.XXXXXX")
peer_pid=
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/local"

coproc PEER { exec /usr/bin/python3 "$here/bench/listing_ftp_peer.py" 0 "$entries" "$name_length"; }
peer_pid=$PEER_PID
read -r port <&"${PEER[0]}"

ini="$work/job.ini"
local_dir="$work/local"
if [ "$target" = win32 ]; then local_dir="Z:${local_dir//\//\\}"; ini_arg="Z:${ini//\//\\}"; else ini_arg=$ini; fi
cat > "$ini" <<INI
[ZELT]
Local=$local_dir
Remote=/pub
Operation=DL
Server=127.0.0.1:$port
User=anonymous
Pwd=bench@example.org
Passive=1
Overwrite=1
Mask=$mask
INI

t0=$(date +%s.%N)
set +e
/usr/bin/time -f %M -o "$work/rss.out" "${run[@]}" "$ini_arg" </dev/null >"$work/out" 2>"$work/err"
code=$?
set -e
t1=$(date +%s.%N)
rss_kib=$(tail -n 1 "$work/rss.out")
printf 'target %s, %s entries (names of %s characters), mask %s\n' "$target" "$entries" \
  "$name_length" "$mask"
printf 'result %s, wall %.2f s, peak RSS %.1f MiB\n' "$code" "$(echo "$t1 - $t0" | bc -l)" \
  "$(echo "$rss_kib / 1024" | bc -l)"
