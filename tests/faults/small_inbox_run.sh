#!/usr/bin/env bash
# Runs a test program with a small volume for the job's inbox:
#
#   small_inbox_run.sh SIZE_KIB PROGRAM [ARGS...]
#
# Makes a folder with "local" (on the disk) and "INBOX" (a tmpfs of SIZE_KIB KiB
# mounted on it), names the folder in QF_SMALL_INBOX_ROOT, runs the program and
# removes the mount and the folder again. Without the right to mount (not root) the
# program runs without the variable, and the tests that need it skip.
set -u
size=$1
shift
root=$(mktemp -d "${TMPDIR:-/tmp}/qf-small-inbox.XXXXXX")
mkdir -p "$root/local" "$root/INBOX"
mounted=0
if mount -t tmpfs -o "size=${size}k,mode=0777" tmpfs "$root/INBOX" 2>/dev/null; then
  mounted=1
  export QF_SMALL_INBOX_ROOT="$root"
fi
cleanup() {
  if [ "$mounted" = 1 ]; then umount "$root/INBOX" 2>/dev/null || umount -l "$root/INBOX"; fi
  rm -rf "$root"
}
trap cleanup EXIT
"$@"
