#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs each for SECONDS (default 60) from its seed corpus,
# made here from tiny ffmpeg files, plus the inputs kept in fuzz/corpus/<target>/
# (earlier findings, each a regression case). A finding stops the script with
# a non-zero status; libFuzzer leaves the input in build-fuzz/findings/<target>/.
# Usage: fuzz.sh [SECONDS] [TARGET...]   (FUZZ_SEED=N: the same inputs on every run)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(fuzz_wav_reader fuzz_noise_reader fuzz_asset_memory fuzz_model_create fuzz_gif_export)
dir=build-fuzz
jobs=$(nproc)

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The libraries get coverage and the sanitizers; only the targets link libFuzzer's
# main. Warnings do not stop this build: GCC's -Werror build is the one that
# judges them, and clang warns about other things.
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINDLE_FUZZ=ON -DBRINDLE_ENGINE_ONLY=ON -DBRINDLE_BUILD_TESTS=OFF -DBRINDLE_WERROR=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"

rm -rf "$dir/seeds"
bash fuzz/make_seeds.sh "$dir/seeds"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
seed=()
[ -z "${FUZZ_SEED:-}" ] || seed=(-seed="$FUZZ_SEED")
status=0
for target in "${targets[@]}"; do
  echo "== $target: ${seconds} s =="
  work="$dir/corpus/$target"  # what this run adds; kept between runs
  findings="$dir/findings/$target"
  mkdir -p "$work" "$findings" "fuzz/corpus/$target"
  # Our own readers must size what they allocate by the bytes they were given;
  # FFmpeg may rightly ask for a large picture's frames.
  case $target in
    fuzz_wav_reader | fuzz_noise_reader) malloc_limit=256 ;;
    *) malloc_limit=4096 ;;
  esac
  # Readers print a line for each file they refuse: most inputs. -close_fd_mask=3
  # silences the targets; libFuzzer and the sanitizers report on a copy of stderr.
  if ! "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -malloc_limit_mb="$malloc_limit" \
    -max_len=65536 -close_fd_mask=3 "${seed[@]}" -print_final_stats=1 -artifact_prefix="$findings/" \
    "$work" "$dir/seeds/$target" "fuzz/corpus/$target" 2>"$dir/$target.log"; then
    tail -n 60 "$dir/$target.log"
    echo "fuzz: $target found a problem; the input is in $findings/" >&2
    status=1
  else
    grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done)' "$dir/$target.log" || true
  fi
done
exit $status
