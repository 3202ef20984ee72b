# Sourced by the demo and the package tests: pyftpdlib on a loopback port the
# system picks, serving one folder to user quorin, password secret.
#   start_local_pyftpdlib <root> <scratch folder>
# sets server_pid and port, or ends the script when the server does not start;
# the caller stops it (kill "$server_pid").
start_local_pyftpdlib() {
  local root=$1 scratch=$2
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  mkdir -p "$root"
  /usr/bin/python3 "$here/tests/support/ftp_servers.py" pyftpdlib "$root" "$scratch/port" \
    quorin secret >"$scratch/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 150); do
    [ -s "$scratch/port" ] && break
    sleep 0.1
  done
  if [ ! -s "$scratch/port" ]; then
    echo "pyftpdlib did not start:"; cat "$scratch/server.log"; exit 1
  fi
  port=$(cat "$scratch/port")
}

# The [ZELT] keys of a job against that server: its address, the account, passive
# mode, its root as the remote folder.
local_server_keys() {
  printf 'Server=127.0.0.1:%s\nUser=quorin\nPwd=secret\nPassive=1\nRemote=/\n' "$port"
}
