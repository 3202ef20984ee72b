#!/usr/bin/env bash
# Runs one case of a test program from a hard link of its own (see qf_gtest_cases
# in cmake/qf_helpers.cmake):
#
#   qf-case.sh PROGRAM LINK N [EMULATOR (N words)] ARGS...
#
# LINK lies beside PROGRAM, so whatever the program finds beside itself (the
# library, a scripted DLL) it still finds, while what it writes beside itself (the
# activity log and error file named after the host program) is this case's alone.
# Falls back to a copy where the file system takes no hard link. A link left by a
# killed run is replaced by the next.
set -u
program=$1 link=$2 n=$3
shift 3
emulator=("${@:1:$n}")
shift "$n"
ln -f "$program" "$link" 2>/dev/null || cp -f "$program" "$link" || exit 1
# In the foreground: a command started in the background would begin with the
# interrupt signal ignored, and the program would inherit that.
"${emulator[@]}" "$link" "$@"
rc=$?
rm -f "$link"
exit $rc
