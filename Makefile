# One-word entry points. Each installs what is missing, then builds what it needs.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The programs a demo run needs; the tests and benchmarks build with `make test`.
DEMO_TARGETS = Orvane Wendrel demo_server

.PHONY: deps configure build demo test bench asan tsan fuzz clean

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

asan:
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp $(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DORVANE_SANITIZE=ON -DORVANE_BENCH=OFF"

# The tests of everything that runs threads, under ThreadSanitizer, each run
# TSAN_REPEAT times over: a race shows only when the threads meet.
TSAN_PROGRAMS = engine_tests game_tests platform_tests extensions_tests bindings_tests
TSAN_TESTS = ^(WebSocketTest|WebSocketBindingTest|HttpClientTest|XMLHttpRequestBindingTest|HTTPRequestTest|TextureAsyncTest|Sprite3DTest|ThreeDBindingTest|StudioBindingsTest|NodeObjectExtrasTest|AsyncTaskPoolTest|SchedulerTest|FileUtilsTest|LogTest|ImageTest|ConsoleTest|ConsoleCommandsTest|AssetsManagerBindingTest|AssetsManagerExBindingTest|AudioEngineTest|SimpleAudioEngineTest|DummyAudioTest|AudioEngineBindingTest|SimpleAudioEngineBindingTest|EventLoopTest|EventLoopStopTest|DoubleBufferedQueueTest|PackageQueueTest|PackagePoolTest|MemCommTest|MemCommFloodTest|UpdaterTest|TransferTest|HttpsTransferTest|EspeakSpeechTest)\.
# Left out: volume tests, whose deadlines and resident-memory bounds assume an
# uninstrumented build, and one that expects a request on the wire within
# 300 ms; their threads run through the other tests as well.
TSAN_SKIP = MemoryBounded|UpToTheCap|AbortDropsTheLateAnswer
TSAN_REPEAT ?= 5
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DORVANE_TSAN=ON -DORVANE_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_PROGRAMS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp second_deadlock_stack=1" \
	  ctest --test-dir build-tsan -R '$(TSAN_TESTS)' -E '$(TSAN_SKIP)' --repeat until-fail:$(TSAN_REPEAT) \
	  --output-on-failure -j $(JOBS) --timeout 600

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
