# Shell functions shared by the benchmark scripts (sourced, not run).

# Installs the Debian packages named, when any is named (what a script found
# missing: `need+=(pkg)` for each command it lacks).
install_missing() { # package...
  [ $# -eq 0 ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@" >/dev/null
}

# Whether nobody listens on 127.0.0.1:PORT.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Waits up to 10 s until 127.0.0.1:PORT answers; fails at once when PID ends.
wait_port() { # pid port
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || return 1
    (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# OpenSSH's sshd for SFTP on 127.0.0.1:PORT as the launching user, from files made
# in WORK for this run: host_ed25519, client_ed25519 (the client's key, in
# authorized_keys) and sshd_config (internal-sftp only, keys only), its log in
# sshd.log. Sets sshd_pid and sshd_fingerprint (the host key's SHA256 form); fails
# when sshd does not answer.
start_sshd() { # work port
  local work=$1 port=$2
  ssh-keygen -q -t ed25519 -N '' -f "$work/host_ed25519"
  ssh-keygen -q -t ed25519 -N '' -f "$work/client_ed25519"
  cp "$work/client_ed25519.pub" "$work/authorized_keys"
  sshd_fingerprint=$(ssh-keygen -lf "$work/host_ed25519.pub" | awk '{print $2}')
  [ "$(id -u)" = 0 ] && mkdir -p /run/sshd
  cat > "$work/sshd_config" <<CFG
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_ed25519
PidFile none
AuthorizedKeysFile $work/authorized_keys
StrictModes no
PermitRootLogin yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
Subsystem sftp internal-sftp
ForceCommand internal-sftp
LogLevel INFO
CFG
  /usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
  sshd_pid=$!
  wait_port "$sshd_pid" "$port"
}
