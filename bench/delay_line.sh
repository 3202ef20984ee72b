#!/usr/bin/env bash
# Many files over a line with a delay each way: the host program beside curl (one
# connection), curl -Z --parallel-max 8, lftp mirror and mirror -P 8 against vsftpd,
# and beside OpenSSH's sftp -b and lftp's sftp (mirror, mirror -P 8) against sshd,
# in a private network namespace, alternately in one run, and prints the ratios.
#
#   bench/delay_line.sh [--small N] [--big N] [--runs N] [--delay-ms D]
#                       [--protocols "ftp sftp"] [--line auto|netem|relay]
#                       [--build DIR] [--key LINE]... [--dir DIR] [--keep]
#                       [--ops "DL UL"] [--client NAME]...
#
#   --small N      files of 1-20 KB (default 2000, sizes drawn from a fixed seed)
#   --big N        files of 1 MB (default 200)
#   --runs N       runs of every measure, the clients taking turns; the median counts
#                  (default 1)
#   --delay-ms D   delay each way (default 10: 20 ms a round trip)
#   --protocols P  "ftp", "sftp" or both (default)
#   --line L       netem on lo, the delaying relay (bench/delay_relay.py), or auto:
#                  netem where the kernel has it, else the relay
#   --build DIR    native build folder with quorinftp (default build/native); the bench
#                  runs a copy of its own, so other runs of the same build do not mix logs
#   --key LINE     an INI line for every job of the host program (say Parallel=8);
#                  may be given more than once
#   --ops O        "DL", "UL" or both (default)
#   --client NAME  measure only this client beside the host program (a name from the
#                  table, say "lftp mirror -P 8"); may be given more than once
#
# The namespace (unshare -n) has only lo: the servers listen on 127.0.0.2, the
# clients talk to 127.0.0.1, nothing leaves the machine. Every run is checked: the
# exit code of each client, the job's "Ricezione - " / "Trasmissione - " lines (one
# per file, no "Errore") and every file byte for byte on the side that received it.
# Not part of the test run. Bench setup (the script installs what is missing):
#   apt-get install lftp vsftpd openssh-server openssh-client curl iproute2
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
case " $* " in *" -h "*|*" --help "*) sed -n '2,33p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
need=()
command -v lftp >/dev/null || need+=(lftp)
[ -x /usr/sbin/vsftpd ] || need+=(vsftpd)
[ -x /usr/sbin/sshd ] || need+=(openssh-server)
command -v sftp >/dev/null || need+=(openssh-client)
command -v curl >/dev/null || need+=(curl)
command -v tc >/dev/null || need+=(iproute2)
install_missing ${need[@]+"${need[@]}"}
[ -x "$here/build/native/quorinftp" ] || case " $* " in *" --build "*) ;; *)
  echo "building the host program in build/native ..." >&2
  (cd "$here" && cmake --preset native >/dev/null && cmake --build --preset native --target quorinftp QuorinFTP -j2 >/dev/null) ;;
esac
exec unshare -n /usr/bin/python3 "$here/bench/delay_line.py" "$@"
