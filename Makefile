# One-word entry points. Each installs what is missing, then builds what it needs.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The programs a demo run needs; the tests and benchmarks build with `make test`.
DEMO_TARGETS = Orvane Wendrel demo_server

.PHONY: deps configure build demo test bench asan fuzz clean

deps:
	@bash scripts/install-deps.sh

# Configure once; afterwards the build regenerates itself when a CMake file changes.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	bash demo/run.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

fuzz:
	bash scripts/fuzz.sh

# ctest runs each test in a process of its own and each program whole; then
# every program runs whole once more, its tests shuffled (the seed is printed).
asan:
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp $(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DORVANE_SANITIZE=ON -DORVANE_BENCH=OFF"
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp bash scripts/run-test-programs.sh build-asan --gtest_shuffle

clean:
	rm -rf $(BUILD) build-asan build-fuzz
