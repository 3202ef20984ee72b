#!/usr/bin/env bash
# Checks the direction of every include between the areas of src/:
#
#   library -> job -> ftp, sftp, ras -> net -> platform
#
# An area may include its own headers and those of the areas below it, never one
# above it, and ftp, sftp and ras never each other. Both "area/name.h" and relative
# paths ("../x.h") are checked. The build enforces the same order through the
# areas' include roots (cmake/qf_layers.cmake); this check also covers headers
# that no compiled file includes and reports every wrong include at once.
#
# Within that order, three more rules:
#  - the job reaches FTP and SFTP through the session interface only: a file of
#    src/job that includes a header of src/ftp or src/sftp is the session factory;
#  - system headers and _WIN32 belong to src/platform: elsewhere in src/ only the
#    C++ standard library's headers stand in angle brackets;
#  - with BUILD_DIR, the host program links --check and the key table, never the
#    job, the clients or libssh2 (the closure of its links, written by CMake to
#    BUILD_DIR/layers/quorinftp.links).
#
#   tools/check-layers.sh [SOURCE_ROOT [BUILD_DIR]]   exit 0 when every rule holds
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
build=${2:-}
src="$root/src"

# The files of src/job that make the protocol's client from the configuration
# (the session factory, one file per protocol, and its rules for --check): the
# only ones that include a header of src/ftp or src/sftp.
job_session_factory="ZELTSessionFactory*.cpp"

# The headers of the C++ standard library (C++17), the only ones in angle brackets
# outside src/platform.
std_headers=" algorithm any array atomic bitset cassert cctype cerrno cfloat chrono cinttypes
  climits clocale cmath codecvt complex condition_variable csetjmp csignal cstdarg cstddef
  cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution
  filesystem forward_list fstream functional future initializer_list iomanip ios iosfwd
  iostream istream iterator limits list locale map memory memory_resource mutex new numeric
  optional ostream queue random ratio regex scoped_allocator set shared_mutex sstream stack
  stdexcept streambuf string string_view system_error thread tuple type_traits typeindex
  typeinfo unordered_map unordered_set utility valarray variant vector "
std_headers=$(echo $std_headers)
std_headers=" $std_headers "

# The areas each area may include (itself included).
declare -A allowed=(
  [platform]="platform"
  [net]="net platform"
  [ras]="ras net platform"
  [ftp]="ftp net platform"
  [sftp]="sftp net platform"
  [job]="job ftp sftp ras net platform"
  [library]="library job ftp sftp ras net platform"
)

# The area of a normalized path below src/, or "" when it is outside src/.
area_of() {
  case "$1" in
    "$src"/*) local rest=${1#"$src"/}; echo "${rest%%/*}" ;;
    *) echo "" ;;
  esac
}

failures=0
checked=0
while IFS= read -r -d '' file; do
  from=$(area_of "$file")
  [ -n "${allowed[$from]+set}" ] || continue
  dir=$(dirname "$file")
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    if [ "$from" != platform ]; then
      if [[ $line == *_WIN32* ]]; then
        echo "${file#"$root"/}:$n: _WIN32 outside src/platform (a difference of the systems belongs behind the platform's interface)"
        failures=$((failures + 1))
      fi
      if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]] &&
         [[ $std_headers != *" ${BASH_REMATCH[1]} "* ]]; then
        echo "${file#"$root"/}:$n: includes <${BASH_REMATCH[1]}>: system headers belong to src/platform"
        failures=$((failures + 1))
      fi
    fi
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    inc=${BASH_REMATCH[1]}
    checked=$((checked + 1))
    first=${inc%%/*}
    if [[ $inc == */* && -n "${allowed[$first]+set}" && ! -e "$dir/$inc" ]]; then
      to=$first
    else
      # A path relative to the including file.
      target=$(realpath -m "$dir/$inc")
      to=$(area_of "$target")
      if [ -z "$to" ]; then
        echo "${file#"$root"/}:$n: includes \"$inc\", which lies outside src/"
        failures=$((failures + 1))
        continue
      fi
    fi
    if [ -z "${allowed[$to]+set}" ]; then
      echo "${file#"$root"/}:$n: includes \"$inc\" of unknown area \"$to\""
      failures=$((failures + 1))
    elif [[ " ${allowed[$from]} " != *" $to "* ]]; then
      echo "${file#"$root"/}:$n: includes \"$inc\": $from may include only: ${allowed[$from]}"
      failures=$((failures + 1))
    elif [[ $from == job && ( $to == ftp || $to == sftp ) ]]; then
      # The factory's name is a pattern (unquoted on purpose).
      if [[ $(basename "$file") != $job_session_factory ]]; then
        echo "${file#"$root"/}:$n: includes \"$inc\": the job reaches $to through the session interface (net/msRemoteSession.h); only $job_session_factory makes the client"
        failures=$((failures + 1))
      fi
    fi
  done <"$file"
done < <(find "$src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' -o -name '*.rc' \) -print0 | sort -z)

# The host program's links: --check and what it needs, not the product.
if [ -n "$build" ]; then
  links="$build/layers/quorinftp.links"
  if [ ! -f "$links" ]; then
    echo "check-layers: $links is missing (written when CMake configures $build)"
    failures=$((failures + 1))
  else
    for forbidden in qf_job qf_ftp qf_sftp qf_ras qf_libssh2 PkgConfig::LIBSSH2; do
      if grep -qxF "$forbidden" "$links"; then
        echo "tools/CMakeLists.txt: the host program quorinftp links $forbidden (through: $(tr '\n' ' ' <"$links")): it links qf_jobcheck, the library does the jobs"
        failures=$((failures + 1))
      fi
    done
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "check-layers: $failures finding(s) against the layer rules (of $checked includes checked)"
  exit 1
fi
echo "check-layers: $checked includes, all in layer order"
