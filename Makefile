# One-word entry points. Each installs what is missing, then builds what it needs.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The programs a demo run needs; the tests and benchmarks build with `make test`.
DEMO_TARGETS = Orvane Wendrel demo_server

.PHONY: deps configure build demo test test-busy bench asan tsan fuzz standalone clean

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

# Many tests wait on a loopback peer, a timer or a child program rather than
# compute, so ctest runs twice as many at once as there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS) --timeout 300

# The entries whose waits a loaded machine stretches (or ENTRIES, a ctest
# regular expression), REPEAT times, with LOOPS_PER_CORE busy loops on every
# core for the whole run (scripts/test-busy.sh).
REPEAT ?= 3
LOOPS_PER_CORE ?= 2
ENTRIES ?=
test-busy: build
	REPEAT=$(REPEAT) LOOPS_PER_CORE=$(LOOPS_PER_CORE) JOBS=$(TEST_JOBS) bash scripts/test-busy.sh $(BUILD) $(if $(ENTRIES),'$(ENTRIES)')

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

fuzz:
	bash scripts/fuzz.sh

# Every source compiled on its own, syntax only, with the flags and include
# folders the build gives it: the default build compiles a folder's files
# together, where one may lean on an include of the file before it. A tree
# of its own, configured without units; only what the build generates
# (the Lua bindings) is built there. AFTER_OTHERS_IN=build checks only the
# files that come after another in a unit of that tree (after that build,
# which compiled the rest on their own). CI does not run it: even that half
# takes some 12 minutes on two free cores (see the README).
AFTER_OTHERS_IN ?=
standalone: deps
	cmake -S . -B build-standalone -G Ninja -DORVANE_UNITY=OFF $(CMAKE_FLAGS) >/dev/null
	python3 scripts/compile-standalone.py build-standalone --jobs $(JOBS) \
	  $(if $(AFTER_OTHERS_IN),--after-others-in $(AFTER_OTHERS_IN))

# ctest runs each test suite in a process of its own and each program once
# more whole; then every program runs whole ASAN_SHUFFLES more times, its
# tests shuffled with a new seed each time (the seeds are printed;
# SHUFFLE_SEEDS="..." names them).
# PROGRAMS="engine bindings" runs only those test programs (and the ctest
# entries labelled with their names; the build stays whole, since some of
# them run the programs). A failure stops nothing after the build: every
# step runs, and the end names what failed.
ASAN_SHUFFLES ?= 3
PROGRAMS ?=
asan_flags = CMAKE_FLAGS="-DORVANE_SANITIZE=ON -DORVANE_BENCH=OFF"
asan_space := $(subst ,, )
asan_labels = $(if $(strip $(PROGRAMS)),-L '^($(subst $(asan_space),|,$(strip $(PROGRAMS))))$$')
asan: export LSAN_OPTIONS = suppressions=$(CURDIR)/tests/lsan.supp
asan: export PROGRAMS := $(PROGRAMS)
asan:
	$(MAKE) build BUILD=build-asan $(asan_flags)
	@ctest_failed=0; programs_failed=0; \
	ctest --test-dir build-asan --output-on-failure -j $(TEST_JOBS) --timeout 300 $(asan_labels) || ctest_failed=1; \
	SHUFFLE_RUNS=$(ASAN_SHUFFLES) FAILED_FILE=build-asan/failed-programs.txt \
	  bash scripts/run-test-programs.sh build-asan --gtest_brief=1 || programs_failed=1; \
	[ $$ctest_failed$$programs_failed = 00 ] && exit 0; \
	echo "make asan: these failed:"; \
	[ $$ctest_failed = 0 ] || sed 's/^[0-9]*:/  ctest /' build-asan/Testing/Temporary/LastTestsFailed.log; \
	[ $$programs_failed = 0 ] || sed 's/^/  whole /' build-asan/failed-programs.txt; \
	exit 1

# Every test program under ThreadSanitizer, each whole in one process,
# TSAN_REPEAT times over (a race shows only when the threads meet; a process
# per test would take hours). The programs are every one the build makes
# under tests/, so a new or renamed suite is never left out; all of them run
# even when one fails, and the end names those that failed.
# Left out: volume tests (the cjson byte bound among them, a socket flooded
# with 512 MiB, and the stream of 20,000 messages a second, which a reader
# slowed tenfold cannot keep up with), whose deadlines and resident-memory
# bounds assume an uninstrumented build; and the flooding program's bounds in
# frames, which pit the game's frames against socket threads the sanitizer
# slows more (the fair queue's own tests and the program's handed answers
# still run there). ThreadSanitizer
# holds a signal back until the thread makes a call it watches, so a script
# looping in Lua never sees its first interrupt.
# UnpackTest.AMergeKilledAtARandomMoment... forks a child of the whole test
# program, whose update syncs on threads of its own: the sanitizer cannot
# follow threads started after a fork of a program with threads (it ends the
# child); the plain and AddressSanitizer runs keep the test.
TSAN_SKIP = *MemoryBounded*:*EncodeRefusesTextOverTheBoundWithoutBuildingIt:WebSocketTest.AFloodingServerNeitherHoldsTheFramesNorFillsTheMemory:ProgramFloodingSources.*:ProgramTest.ALoopingScriptEndsOnTheSecondInterrupt:UnpackTest.AMergeKilledAtARandomMomentLeavesTheOldOrTheNewVersionAfterTheNextStart
TSAN_REPEAT ?= 3
tsan: export TSAN_OPTIONS = suppressions=$(CURDIR)/tests/tsan.supp second_deadlock_stack=1
# Mesa's software rasteriser draws on threads of its own, built without the
# sanitizer: at a buffer swap it destroys a mutex one of them may still hold,
# and the sanitizer's deadlock detector then aborts the program. Drawn on the
# calling thread, the tests keep every one of their own locks checked.
tsan: export LP_NUM_THREADS = 0
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DORVANE_TSAN=ON -DORVANE_BENCH=OFF
	cmake --build build-tsan -j $(JOBS)
	bash scripts/run-test-programs.sh build-tsan --gtest_filter='-$(TSAN_SKIP)' \
	  --gtest_repeat=$(TSAN_REPEAT) --gtest_brief=1

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz build-standalone
