# One-command entry points; each installs what is missing first.
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: setup build test test-asan demo bench clean

setup:
	@scripts/setup.sh

build: setup
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

test-asan:
	$(MAKE) test PRESET=asan-ubsan

clean:
	rm -rf build
