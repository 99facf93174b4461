# One-command entry points; each installs what is missing first.
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: setup configure build test test-asan test-tsan fuzz demo bench clean

setup:
	@scripts/setup.sh

configure: setup
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

test-asan:
	$(MAKE) test PRESET=asan-ubsan

# The viewer's background re-bake under ThreadSanitizer, driven under Xvfb (tests/tsan_viewer.sh):
# only the host, the plug-in and its drawing library are built by the tsan preset.
test-tsan: setup
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target springhost spring kestrom
	tests/tsan_viewer.sh build/tsan

# The default shot: a video and its contact sheet. Builds only what it runs: the plug-in, the
# host's drawing library and springhost.
demo: configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target spring kestrom springhost
	build/$(PRESET)/bin/springhost render --out out/shot.mp4 --out out/shot.png
	@echo "video:         $(CURDIR)/out/shot.mp4"
	@echo "contact sheet: $(CURDIR)/out/shot.png"

# Builds the fuzz target with clang and runs it for FUZZ_SECONDS (60) on the seed corpus.
fuzz: setup
	JOBS=$(JOBS) fuzz/run.sh

# The benchmarks, apart from the tests: nine interleaved repetitions of each, their
# statistics, and the target ratios from their medians on standard error (BENCHMARKS.md).
# BENCH_ARGS adds Google Benchmark flags, e.g. a filter or --benchmark_out=FILE.
bench: setup
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target spring_bench
	build/default/bin/spring_bench --benchmark_repetitions=9 --benchmark_display_aggregates_only=true $(BENCH_ARGS)

clean:
	rm -rf build
