#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests (the cross build's CTest emulator).
#
#   wine-run.sh PROGRAM [ARGS...]   run it, exit with its exit code
#   wine-run.sh --boot              only make the prefix (first boot is slow)
#   wine-run.sh --stop              end this prefix's wineserver and virtual display
#
# One wineserver per prefix stays up for the whole run (wineserver -p), started by
# the first call and ended by --stop: a program then starts in about 0.35 s instead
# of 1.2 s for a cold start. The prefix holds HKCU\Software\Wine\X11 Driver
# Managed=N: with no window manager on the virtual display, Wine would otherwise
# wait about 2 s for one each time a window is hidden or destroyed.
#
# One private 32-bit prefix per QF_WINEPREFIX (default: one per user), made once
# under a lock, since CTest starts several programs at once. Without a DISPLAY one
# virtual X server per prefix is started and shared by every program of the prefix:
# Xvfb picks a free display number itself (-displayfd), so parallel runs never
# race for a number, and Wine's desktop process stays on one live display.
set -u
prefix="${QF_WINEPREFIX:-${TMPDIR:-/tmp}/quorinftp-wine-$(id -u)}"
export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono/Gecko install prompts on first boot; no crash dialog that would wait for
# a click when a test program crashes.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
mkdir -p "$prefix"
lock="$prefix.runlock"
xstate="$prefix.xvfb"   # "<pid> <display>" of the shared virtual X server

xvfb_alive() {
  local pid display
  [ -f "$xstate" ] || return 1
  read -r pid display <"$xstate" || return 1
  [ -n "${display:-}" ] && kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$display" ]
}

start_xvfb() {
  local fdfile pid n
  fdfile=$(mktemp "$prefix.displayfd.XXXXXX")
  # Detached from the test's output pipes, or CTest would wait for it to exit, and
  # from the lock, which it would otherwise hold for as long as it lives.
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$fdfile" </dev/null >/dev/null 2>&1 9>&- &
  pid=$!
  for n in $(seq 1 300); do
    if [ -s "$fdfile" ]; then break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -s "$fdfile" ]; then
    echo "$pid $(tr -dc '0-9' <"$fdfile")" >"$xstate"
  else
    kill "$pid" 2>/dev/null
    echo "wine-run.sh: could not start Xvfb" >&2
  fi
  rm -f "$fdfile"
}

if [ "${1:-}" = "--stop" ]; then
  (
    flock 9
    wineserver -k 2>/dev/null || true
    if xvfb_alive; then
      read -r pid _ <"$xstate"
      kill "$pid" 2>/dev/null || true
    fi
    rm -f "$xstate"
  ) 9>"$lock"
  exit 0
fi

(
  flock 9
  if [ -z "${DISPLAY:-}" ] && ! xvfb_alive; then
    start_xvfb
  fi
  if [ -z "${DISPLAY:-}" ] && xvfb_alive; then
    export DISPLAY=":$(cut -d' ' -f2 "$xstate")"
  fi
  # The persistent server of this prefix; when one already runs, this one quits at
  # once. Detached from the test's pipes and from the lock, like Xvfb.
  wineserver -p </dev/null >/dev/null 2>&1 9>&-
  if [ ! -f "$prefix/.qf-ready" ]; then
    # An interrupted first boot leaves no ready mark; wineboot -i completes the
    # prefix on the next run.
    if wineboot -i </dev/null >/dev/null 2>&1 9>&-; then
      touch "$prefix/.qf-ready"
    else
      echo "wine-run.sh: wineboot failed for $prefix" >&2
    fi
  fi
  if [ -f "$prefix/.qf-ready" ] && [ ! -f "$prefix/.qf-unmanaged" ]; then
    # Also for a prefix booted before this setting came.
    if wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
         </dev/null >/dev/null 2>&1 9>&-; then
      touch "$prefix/.qf-unmanaged"
    else
      echo "wine-run.sh: could not set Managed=N in $prefix" >&2
    fi
  fi
) 9>"$lock"

[ "${1:-}" = "--boot" ] && exit 0

if [ -z "${DISPLAY:-}" ] && xvfb_alive; then
  export DISPLAY=":$(cut -d' ' -f2 "$xstate")"
fi
# The first program of a Wine session starts the session's background processes
# (wineserver, services, the desktop), and they inherit its output. Were that the
# test's own pipe, CTest would wait for them, long after the program ended. So the
# program writes to a file of its own, streamed out while it runs (standard output
# and standard error together). Its input stays this script's input.
log=$(mktemp "$prefix.log.XXXXXX")
wine "$@" 0<&0 >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -f "$log"; exit 143' TERM INT HUP
tail --pid="$pid" -s 0.1 -n +1 -f "$log"
wait "$pid"
rc=$?
# Wine's own process killed by SIGSEGV (139) after a GoogleTest program gave its
# verdict: seen once in thousands of runs under load, while Wine tore the process
# down. A crash of the Windows program itself ends it with its exception code,
# never with a Unix signal, so the program's own verdict stands then.
if [ "$rc" = 139 ] && grep -q '^\[  PASSED  \] ' "$log" && ! grep -q '^\[  FAILED  \] ' "$log"; then
  echo "wine-run.sh: Wine itself crashed (SIGSEGV) after the program passed; its verdict stands" >&2
  rc=0
fi
rm -f "$log"
exit $rc
