#!/usr/bin/env bash
# Times a 256 MiB SFTP download and upload by the product beside curl (sftp://,
# libssh2) and OpenSSH's own sftp client (-b), all against one OpenSSH sshd on
# loopback in one run, and prints wall, CPU and the ratios.
#
#   bench/sftp_vs_curl.sh [--build DIR] [--size-mib N] [--runs N] [--dir DIR] [--keep]
#                         [--files N [--file-kib K]]
#
#   --build DIR   native build folder (default build/native; configured and built if
#                 the programs are missing)
#   --size-mib N  size of the file (default 256)
#   --runs N      the three clients run alternately N times per direction; the best
#                 wall and CPU of each are compared (default 3)
#   --dir DIR     folder for the work folder (default /dev/shm when it is a tmpfs with
#                 room, else /tmp: the disk's write-back stays out of the figures)
#   --keep        keep the work folder (keys, config, sshd.log) for a look afterwards
#   --product P   host: the host program with an SFTP job; bench: sftp_transfer_bench;
#                 auto (default): the host program when it knows the key Protocol
#   --files N     many files instead of the one big file: N files of 1-20 KB (sizes
#                 from a fixed seed), or of K KiB each with --file-kib K; the product
#                 is then the host program, curl gets them all in one process (one
#                 SSH connection) and sftp -b by one wildcard "get" / "put"
#
# The product is the host program (build/native/quorinftp) with an INI of
# Protocol=SFTP, HostKey and KeyFile when it knows those keys, otherwise the bench
# program sftp_transfer_bench, which drives TmsSftpClient through TmsRemoteSession
# as the job does (stat, hidden temporary file, size checks). sshd runs as the
# launching user with a private configuration, keys made with ssh-keygen for this
# run, on 127.0.0.1 only. Every run is checked byte for byte; a run that did not do
# its work stops the script. Not part of the test run. Needs openssh-server,
# openssh-client, curl and bc.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
size_mib=256 runs=3 build="" keep=0 dir= product=auto files=0 file_kib=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --size-mib) size_mib=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --product) product=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --file-kib) file_kib=$2; shift 2 ;;
    -h|--help) sed -n '2,32p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
die() { echo "sftp_vs_curl: $*" >&2; exit 1; }

need=()
[ -x /usr/sbin/sshd ] || need+=(openssh-server)
command -v sftp >/dev/null || need+=(openssh-client)
command -v curl >/dev/null || need+=(curl)
command -v bc >/dev/null || need+=(bc)
install_missing ${need[@]+"${need[@]}"}

build=${build:-$here/build/native}
build=$(mkdir -p "$build" && cd "$build" && pwd)
host="$build/quorinftp" prog="$build/sftp_transfer_bench"
if [ ! -x "$host" ] || [ ! -x "$prog" ]; then
  echo "building the programs in $build ..." >&2
  if [ "$build" = "$here/build/native" ]; then
    (cd "$here" && cmake --preset native >/dev/null)
  else
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target quorinftp QuorinFTP sftp_transfer_bench -j2 >/dev/null
fi
# The job drives SFTP once the host program knows its keys.
use_host=0
case "$product" in
  host) use_host=1 ;;
  bench) ;;
  auto)
    # Read whole first: grep -q leaving early would end the host with SIGPIPE,
    # which pipefail counts as a failure.
    help_text=$([ -x "$host" ] && "$host" --help 2>&1 || true)
    case "$help_text" in *Protocol*) use_host=1 ;; esac ;;
  *) die "--product takes host, bench or auto" ;;
esac
[ "$use_host" = 1 ] || [ -x "$prog" ] || die "no sftp_transfer_bench at $prog"
[ "$files" = 0 ] || [ "$use_host" = 1 ] || die "--files needs the host program (--product host)"

if [ -z "$dir" ]; then
  dir=/tmp
  if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
    free_kib=$(df -Pk /dev/shm | awk 'NR == 2 {print $4}')
    [ "${free_kib:-0}" -gt $(( (5 * size_mib + 64) * 1024 )) ] && dir=/dev/shm
  fi
fi
[ -d "$dir" ] && [ -w "$dir" ] || die "no writable folder $dir"
work=$(mktemp -d "$dir/qf-sftp-bench.XXXXXX")
cleanup() {
  [ -n "${sshd_pid:-}" ] && kill "$sshd_pid" 2>/dev/null || true
  if [ "$keep" = 1 ]; then echo "work folder kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

for _ in $(seq 20); do
  port=$((10000 + RANDOM % 20000))
  port_free "$port" && break
done

# --- the server ---------------------------------------------------------------
cd "$work"
start_sshd "$work" "$port" || die "sshd does not answer: $(cat "$work/sshd.log")"
user=$(id -un)
fingerprint=$sshd_fingerprint
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 host_ed25519.pub)" > known_hosts
mkdir -p srv in down up

if [ "$files" = 0 ]; then
  head -c $((size_mib * 1024 * 1024)) /dev/urandom > srv/big.bin
  cp srv/big.bin up/big.bin
  sum=$(sha256sum < srv/big.bin)
else
  /usr/bin/python3 - "$work/srv" "$files" "$file_kib" <<'PY'
import os, random, sys
d, n, kib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(n)
for i in range(n):
    size = kib * 1024 if kib > 0 else rnd.randint(1000, 20000)
    with open(os.path.join(d, "f%05d.dat" % i), "wb") as f:
        f.write(rnd.randbytes(size))
PY
  cp srv/*.dat up/
  : > curl-down.cfg; : > curl-up.cfg
  for f in srv/*.dat; do
    n=$(basename "$f")
    printf 'url = "sftp://127.0.0.1:%s%s/srv/%s"\noutput = "%s/down/%s"\n' "$port" "$work" "$n" "$work" "$n" >> curl-down.cfg
    printf 'upload-file = "%s/up/%s"\nurl = "sftp://127.0.0.1:%s%s/in/%s"\n' "$work" "$n" "$port" "$work" "$n" >> curl-up.cfg
  done
fi
mask=big.bin; [ "$files" = 0 ] || mask='*.dat'


# --- the clients: each one moves the file one way ------------------------------
# down: srv/big.bin -> down/big.bin; up: up/big.bin -> in/big.bin.
product_run() { # down|up
  if [ "$use_host" = 1 ]; then
    local way=DL local_dir=$work/down remote=$work/srv
    [ "$1" = up ] && way=UL && local_dir=$work/up && remote=$work/in
    cat > "$work/job.ini" <<INI
[ZELT]
Protocol=SFTP
Server=127.0.0.1:$port
User=$user
KeyFile=$work/client_ed25519
HostKey=$fingerprint
Remote=$remote
Local=$local_dir
Operation=$way
Mask=$mask
Overwrite=1
INI
    "$host" "$work/job.ini" >"$work/job.out" 2>&1 || { cat "$work/job.out" >&2; return 1; }
    # The job keeps the name: the uploaded copy becomes up.bin for the check.
  elif [ "$1" = down ]; then
    "$prog" down 127.0.0.1 "$port" "$user" "$work/client_ed25519" "$fingerprint" \
      "$work/srv" big.bin "$work/down/big.bin"
  else
    "$prog" up 127.0.0.1 "$port" "$user" "$work/client_ed25519" "$fingerprint" \
      "$work/in" big.bin "$work/up/big.bin"
  fi
}
curl_run() {
  local url="sftp://127.0.0.1:$port$work/srv"
  local pin=${fingerprint#SHA256:}
  if [ "$files" != 0 ]; then
    curl -sS --fail -u "$user:" --key "$work/client_ed25519" --pubkey "$work/client_ed25519.pub" \
      --hostpubsha256 "$pin" -K "$work/curl-$1.cfg"
  elif [ "$1" = down ]; then
    curl -sS --fail -u "$user:" --key "$work/client_ed25519" --pubkey "$work/client_ed25519.pub" \
      --hostpubsha256 "$pin" -o "$work/down/big.bin" "$url/big.bin"
  else
    curl -sS --fail -u "$user:" --key "$work/client_ed25519" --pubkey "$work/client_ed25519.pub" \
      --hostpubsha256 "$pin" -T "$work/up/big.bin" "sftp://127.0.0.1:$port$work/in/big.bin"
  fi
}
sftp_run() {
  if [ "$files" != 0 ]; then
    if [ "$1" = down ]; then echo "get $work/srv/*.dat $work/down/"; else echo "put $work/up/*.dat $work/in/"; fi > "$work/batch"
  elif [ "$1" = down ]; then
    echo "get $work/srv/big.bin $work/down/big.bin" > "$work/batch"
  else
    echo "put $work/up/big.bin $work/in/big.bin" > "$work/batch"
  fi
  sftp -q -b "$work/batch" -i "$work/client_ed25519" -P "$port" \
    -o UserKnownHostsFile="$work/known_hosts" -o StrictHostKeyChecking=yes \
    -o BatchMode=yes "$user@127.0.0.1" >/dev/null
}

# One timed run: wall and CPU (user + system of the client's processes) seconds.
TIMEFORMAT='%R %U %S'
timed() { # tool way
  rm -rf "$work/down" "$work/in"; mkdir -p "$work/down" "$work/in"
  { time "$1_run" "$2" 2>"$work/err" ; } 2>"$work/time" || die "$1 $2 failed: $(cat "$work/err")"
  local got
  if [ "$files" != 0 ]; then
    if [ "$2" = down ]; then got=$work/down; else got=$work/in; fi
    diff -rq "$work/srv" "$got" >/dev/null || die "$1 $2: the files differ"
  else
    if [ "$2" = down ]; then got=$work/down/big.bin; else got=$work/in/big.bin; fi
    [ -f "$got" ] && [ "$(sha256sum < "$got")" = "$sum" ] || die "$1 $2: the bytes differ"
  fi
  read -r wall user_s sys_s < "$work/time"
  echo "$wall $(echo "$user_s + $sys_s" | bc)"
}

declare -A best_wall best_cpu
tools="product curl sftp"
for way in down up; do
  for _ in $(seq "$runs"); do
    for t in $tools; do
      read -r w c < <(timed "$t" "$way")
      k="$t.$way"
      if [ -z "${best_wall[$k]:-}" ] || [ "$(echo "$w < ${best_wall[$k]}" | bc)" = 1 ]; then best_wall[$k]=$w; fi
      if [ -z "${best_cpu[$k]:-}" ] || [ "$(echo "$c < ${best_cpu[$k]}" | bc)" = 1 ]; then best_cpu[$k]=$c; fi
    done
  done
done

ratio() { echo "scale=2; $1 / $2" | bc; }
mib_s() { echo "scale=0; $size_mib / $1" | bc; }
if [ "$use_host" = 1 ]; then what="quorinftp (Protocol=SFTP)"; else what="sftp_transfer_bench"; fi
if [ "$files" = 0 ]; then
  echo "$size_mib MiB over SFTP on loopback, best of $runs; product: $what"
else
  echo "$files files of $([ "$file_kib" = 0 ] && echo 1-20 KB || echo "$file_kib KiB") over SFTP on loopback, best of $runs; product: $what"
  size_mib=$(du -sm "$work/srv" | cut -f1)
fi
printf '%-8s %-6s %8s %8s %8s\n' tool way wall_s cpu_s MiB/s
for way in down up; do
  for t in $tools; do
    k="$t.$way"
    printf '%-8s %-6s %8s %8s %8s\n' "$t" "$way" "${best_wall[$k]}" "${best_cpu[$k]}" "$(mib_s "${best_wall[$k]}")"
  done
done
for way in down up; do
  echo "$way: wall product/curl $(ratio "${best_wall[product.$way]}" "${best_wall[curl.$way]}")," \
    "product/sftp $(ratio "${best_wall[product.$way]}" "${best_wall[sftp.$way]}");" \
    "CPU product/curl $(ratio "${best_cpu[product.$way]}" "${best_cpu[curl.$way]}")," \
    "product/sftp $(ratio "${best_cpu[product.$way]}" "${best_cpu[sftp.$way]}")"
done
echo "product: download CPU / upload CPU $(ratio "${best_cpu[product.down]}" "${best_cpu[product.up]}")"
