#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests: a private prefix per build tree,
# made once (under a lock, since CTest may start several programs at once), no Wine
# debug chatter, and a virtual X display when none is there.
set -u
prefix="${QF_WINEPREFIX:-${TMPDIR:-/tmp}/quorinftp-wine-$(id -u)}"
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$prefix"
(
  flock 9
  if [ ! -f "$prefix/.qf-ready" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w 2>/dev/null || true
    touch "$prefix/.qf-ready"
  fi
) 9>"$prefix.lock"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" wine "$@"
fi
exec wine "$@"
