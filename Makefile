# Quorvane: `make run`, `make test`, `make bench`. Each sets up what is missing first.
BUILD       ?= build
BUILD_ASAN  ?= build-asan
BUILD_TSAN  ?= build-tsan
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build run test bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run

test: deps
	@scripts/run-tests

# The test run leaves the benchmarks out of its build (time on a two-core machine); this puts
# them back in.
bench: deps
	@cmake -S . -B $(BUILD) -G Ninja -DQV_BUILD_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@scripts/run-bench

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN)
