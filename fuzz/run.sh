#!/usr/bin/env bash
# Builds the fuzz target with clang and runs it on the committed seed corpus for a bounded
# time (FUZZ_SECONDS, default 60). Any crash, leak, sanitizer report or timeout (an input
# running 30 s) fails, and the input is kept in build/fuzz/artifacts. New inputs go to
# build/fuzz/corpus; the committed corpus is only read. The plug-in's state carries over
# from input to input, so a kept input alone may not reproduce a fault: rerun the corpus
# too (build/fuzz/spring_fuzz build/fuzz/corpus fuzz/corpus -runs=0, then the input).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-4}
build=build/fuzz

cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs" --target spring_fuzz

mkdir -p "$build/corpus" "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
"$build/spring_fuzz" "$build/corpus" fuzz/corpus \
  -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=1024 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1
