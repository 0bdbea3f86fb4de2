#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (the libraries under test instrumented: coverage,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs every target, or the named ones, for a
# given time each. Not part of CI; needs clang and libclang-rt-14-dev.
#
#   scripts/fuzz.sh [-t SECONDS] [-j JOBS] [-b BUILD_DIR] [TARGET...]
#
#   -t  seconds per target (default 300)
#   -j  targets run side by side, also the build's jobs (default 3)
#   -b  build directory (default build-fuzz)
#
# Each target starts from its committed corpus (fuzz/corpus/<target>) and writes what it finds new
# into <build>/fuzz-corpus/<target>; crashes land in <build>/fuzz-findings/<target>/ with the log.
# A finding, once fixed, is copied into fuzz/corpus/<target>/ so the normal build replays it.
set -euo pipefail

seconds=300
jobs=3
build=build-fuzz
while getopts "t:j:b:h" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '2,17p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
linker=()
if command -v mold >/dev/null; then
  linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=mold)
elif command -v ld.lld >/dev/null; then
  linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "${linker[@]}" \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DVTL_BUILD_BENCH=OFF -DVTL_BUILD_FUZZERS=ON >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*/*.cpp; do
    case $src in fuzz/common/*) continue ;; esac
    targets+=("$(basename "$src" .cpp)")
  done
fi
nice cmake --build "$build" -j "$jobs" --target "${targets[@]/#/vtl_fuzz_}"

export QT_QPA_PLATFORM=offscreen
# Full stacks for allocations: Qt is built without frame pointers, and the leak suppressions name
# Qt functions that only a full unwind finds.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:fast_unwind_on_malloc=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan-suppressions.txt:print_suppressions=0}

run_target() {
  local name=$1
  local corpus="$build/fuzz-corpus/$name" findings="$build/fuzz-findings/$name"
  mkdir -p "$corpus" "$findings"
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  # -rss_limit_mb: the lowered image limit and the bounds of the readers keep honest inputs far
  # below it. The import target keeps the program's pixel limit: its cap is the import memory budget
  # (2 GiB, graphics/VTLImageMemoryBudget.h) plus the process's own share, and no single
  # allocation may exceed the budget.
  local limits=(-rss_limit_mb=4096)
  [ "$name" = assets_image_import ] && limits=(-rss_limit_mb=3072 -malloc_limit_mb=2048)
  if "$build/fuzz/vtl_fuzz_$name" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -timeout=25 \
      "${limits[@]}" -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
      >"$findings/log.txt" 2>&1; then
    echo "$name: clean, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$findings/log.txt" | grep -o '[0-9]*$') runs in ${seconds}s"
  else
    echo "$name: FINDING, see $findings/log.txt"
  fi
}
export -f run_target
export build seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target {}'
