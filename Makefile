# One-command entry points; each installs what is missing first.
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: setup build test test-asan fuzz demo bench clean

setup:
	@scripts/setup.sh

build: setup
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

test-asan:
	$(MAKE) test PRESET=asan-ubsan

# The default shot: a video and its contact sheet.
demo: build
	build/$(PRESET)/bin/springhost render --out out/shot.mp4 --out out/shot.png
	@echo "video:         $(CURDIR)/out/shot.mp4"
	@echo "contact sheet: $(CURDIR)/out/shot.png"

# Builds the fuzz target with clang and runs it for FUZZ_SECONDS (60) on the seed corpus.
fuzz: setup
	JOBS=$(JOBS) fuzz/run.sh

clean:
	rm -rf build
