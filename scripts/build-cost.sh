#!/usr/bin/env bash
# Measures what a clean build costs: configures and builds in an empty build folder exactly as
# ./test.sh does (Ninja, Release, -j of every core) and prints the wall time, the user + system CPU
# time of the whole build, the number of build steps and the ten slowest steps.
#
#   scripts/build-cost.sh [--cores N] [--jobs N] [--build-dir DIR] [--keep] [-- cmake arguments]
#
# --cores N restricts the build to N cores (taskset, -jN), as on a smaller CI machine; --jobs N
# only changes -j.
# --build-dir DIR builds there (it must not exist yet); the default is a new folder under /tmp,
# removed afterwards unless --keep is given. The machine's load average is printed before and
# after: on a shared machine compare CPU time, not wall time.
set -euo pipefail
cd "$(dirname "$0")/.."

cores=""
jobs_arg=""
build_dir=""
keep=0
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --jobs) jobs_arg="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ -z "$build_dir" ]; then
  build_dir=$(mktemp -d /tmp/vtl-build-cost.XXXXXX)
  rmdir "$build_dir"
elif [ -e "$build_dir" ]; then
  echo "$build_dir exists: give a folder that does not exist yet (the build must start clean)" >&2
  exit 2
fi
build_dir=$(realpath -m "$build_dir")
if [ "$keep" -eq 0 ]; then
  trap 'rm -rf "$build_dir"' EXIT
fi

jobs=${jobs_arg:-$(nproc)}
runner=()
if [ -n "$cores" ]; then
  jobs="$cores"
  # The first N cores this process may run on.
  cpus=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
         awk -F- '{ if (NF == 2) { for (i = $1; i <= $2; i++) print i } else print $1 }' |
         head -n "$cores" | paste -sd,)
  runner=(taskset -c "$cpus")
fi

log="$build_dir.log"
echo "build folder: $build_dir, -j$jobs${cores:+ on cores ${cpus}}, log: $log"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The same commands as test.sh. Bash's time counts the CPU time of every process the build waited
# for (cmake, ninja and each compiler and linker under them).
TIMEFORMAT='%R %U %S'
times=$( { time "${runner[@]}" bash -c '
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release "${@:3}" >/dev/null &&
    cmake --build "$1" -j "$2"' _ "$build_dir" "$jobs" "${extra[@]}" >"$log" 2>&1; } 2>&1 ) || {
  echo "the build failed: see $log" >&2
  tail -20 "$log" >&2
  exit 1
}
read -r wall user sys <<<"$times"

echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
  printf "wall time:            %6.0f s (%d min %02d s)\n", w, int(w / 60), int(w) % 60
  printf "CPU time user+system: %6.0f s (%d min %02d s): user %.0f s, system %.0f s\n",
         u + s, int((u + s) / 60), int(u + s) % 60, u, s }'

# .ninja_log: start, end (ms), mtime, output, command hash; a step with several outputs is listed
# once per output with the same times and hash.
awk -F'\t' 'NR > 1 && !seen[$1 FS $2 FS $5]++ { print $2 - $1 "\t" $4 }' "$build_dir/.ninja_log" \
  > "$build_dir.steps"
echo "build steps:          $(wc -l < "$build_dir.steps")"
echo "ten slowest steps (s):"
sort -rn "$build_dir.steps" | head -10 | awk -F'\t' '{ printf "  %7.1f  %s\n", $1 / 1000, $2 }'
rm -f "$build_dir.steps"
