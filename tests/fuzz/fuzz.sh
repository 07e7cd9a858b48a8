#!/usr/bin/env bash
# Builds and runs the fuzz targets of tests/fuzz in their own clang build folder.
#   fuzz.sh build <dir>                     configure and build every target
#   fuzz.sh smoke <dir> <target>            seeds and regression inputs, then a few seconds
#   fuzz.sh run <dir> <target> <seconds>    a real run, keeping what it finds under <dir>
# Exits 77 (a skip for CTest) when clang or its libFuzzer runtime is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
mode="$1"
dir="$2"

have_libfuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local rt
  rt="$(clang++ -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"
  [ -f "$rt" ]
}
if ! have_libfuzzer; then
  echo "fuzz: clang++ with its libFuzzer runtime is not installed; fuzz targets skipped"
  exit 77
fi

# Every input runs under ASan and UBSan; a leak found at exit or per input fails the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$here/ubsan.supp}"
# Each input opens a fresh settings store; on a memory file system its syncs cost nothing.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
# libFuzzer reports a fault with 77 by default, which CTest would take for a skip.
options=(-rss_limit_mb=2048 -timeout=20 -print_final_stats=1 -error_exitcode=1 -timeout_exitcode=1)

target_args() { # target -> seed folders and dictionary that exist
  local t="$1"
  [ -f "$here/dict/$t.dict" ] && echo "-dict=$here/dict/$t.dict"
  return 0
}

case "$mode" in
  build)
    # The fuzz preset, in the given folder, with the lock and the log of ./ludo build.
    LUDO_BUILD_DIR="$dir" "$root/ludo" build fuzz ludo_fuzz_all
    ;;
  smoke | run)
    t="$3"
    bin="$dir/tests/fuzz/fuzz_$t"
    [ -x "$bin" ] || { echo "fuzz: $bin was not built" >&2; exit 1; }
    mapfile -t extra < <(target_args "$t")
    seeds=()
    for d in "$here/corpus/$t" "$here/regressions/$t"; do
      [ -d "$d" ] && seeds+=("$d")
    done
    if [ "$mode" = smoke ]; then
      work="$(mktemp -d)"
      trap 'rm -rf "$work"' EXIT
      # Each seed and regression input once, then a few seconds of new inputs.
      if [ ${#seeds[@]} -gt 0 ]; then
        "$bin" "${options[@]}" "${extra[@]}" -runs=0 "${seeds[@]}"
      fi
      "$bin" "${options[@]}" "${extra[@]}" -max_total_time="${LUDO_FUZZ_SMOKE_SECONDS:-5}" \
        -artifact_prefix="$work/" "$work" "${seeds[@]}"
    else
      seconds="${4:-60}"
      mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t"
      "$bin" "${options[@]}" "${extra[@]}" -max_total_time="$seconds" \
        -artifact_prefix="$dir/artifacts/$t/" "$dir/corpus/$t" "${seeds[@]}"
    fi
    ;;
  *)
    echo "usage: fuzz.sh build <dir> | smoke <dir> <target> | run <dir> <target> <seconds>" >&2
    exit 2
    ;;
esac
