# Shared by the package tests (sourced): a throw-away folder, pyftpdlib on
# loopback and an upload job whose outcome is checked on both sides.
#   fail <text>                     count a failure (the script ends with fail_count)
#   start_pyftpdlib <root>          sets $port; the server ends with the script
#   run_upload_job <name> <cmd...>  writes job <name>, runs <cmd...> <ini>, checks
#                                   result 0 and the file on the server
set -u
support=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)
work=$(mktemp -d /tmp/quorinftp-package-XXXXXX)
server_pid=""
fail_count=0
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; fail_count=$((fail_count + 1)); }

start_pyftpdlib() {
  mkdir -p "$1"
  /usr/bin/python3 "$support/ftp_servers.py" pyftpdlib "$1" "$work/port" quorin secret \
    >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 150); do
    [ -s "$work/port" ] && break
    sleep 0.1
  done
  [ -s "$work/port" ] || { cat "$work/server.log"; echo "pyftpdlib did not start"; exit 1; }
  port=$(cat "$work/port")
}

run_upload_job() {
  local name=$1 job="$work/jobs/$1"
  shift
  mkdir -p "$job/local" "$job/logs"
  printf 'sent by %s\r\n' "$name" >"$job/local/$name.txt"
  cat >"$job/job.ini" <<INI
[ZELT]
Server=127.0.0.1:$port
User=quorin
Pwd=secret
Passive=1
Remote=/
Local=$job/local
Operation=UL
Mask=*.txt
LogDir=$job/logs
INI
  "$@" "$job/job.ini" >"$job/out.txt" 2>&1
  local code=$?
  [ "$code" = 0 ] || { cat "$job/out.txt"; fail "$name: job gave result $code"; return; }
  cmp -s "$job/local/$name.txt" "$server_root/$name.txt" || fail "$name: the file did not arrive"
  ls "$job/logs"/*.LOG >/dev/null 2>&1 || fail "$name: no activity log in LogDir"
  grep -q 'Disconnessione in corso' "$job/logs"/*.LOG 2>/dev/null || fail "$name: the log lacks the job's lines"
  echo "ok: $name ran a job (result 0, file on the server, log in LogDir)"
}
