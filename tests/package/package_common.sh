# Shared by the package tests (sourced): a throw-away folder, pyftpdlib on
# loopback and an upload job whose outcome is checked on both sides.
#   fail <text>                     count a failure (the script ends with fail_count)
#   start_pyftpdlib <root>          sets $port; the server ends with the script
#   pack <generator> <extension>    cpack in $build into $work/out; sets $package
#   run_upload_job <name> <cmd...>  writes job <name>, runs <cmd...> <ini>, checks
#                                   result 0 and the file on the server
set -u
work=$(mktemp -d /tmp/quorinftp-package-XXXXXX)
server_pid=""
fail_count=0
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; fail_count=$((fail_count + 1)); }

. "$(dirname "${BASH_SOURCE[0]}")/../../tools/local_ftp_server.sh"
start_pyftpdlib() { start_local_pyftpdlib "$1" "$work"; }

pack() {
  (cd "$build" && cpack -G "$1" -B "$work/out") >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; echo "FAIL: cpack -G $1"; exit 1; }
  package=$(ls "$work"/out/*."$2" 2>/dev/null | head -1)
  [ -n "$package" ] || { cat "$work/cpack.log"; echo "FAIL: no .$2 package"; exit 1; }
  echo "package: $(basename "$package")"
}

run_upload_job() {
  local name=$1 job="$work/jobs/$1"
  shift
  mkdir -p "$job/local" "$job/logs"
  printf 'sent by %s\r\n' "$name" >"$job/local/$name.txt"
  cat >"$job/job.ini" <<INI
[ZELT]
$(local_server_keys)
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
