# The two entry points: `make run` and `make test`. Each installs what it needs first.
BUILD ?= build
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: setup configure build test run bench clean

setup:
	@./scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Tests whose texts depend on the locale or zone get fixed ones.
test: build
	@cd $(BUILD) && LANG=C.UTF-8 TZ=UTC ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD)/bin/Dovel ]; then exec $(BUILD)/bin/Dovel; \
	else echo "make run: everything is built, but there is no desktop application yet."; fi

# Benchmarks: an optimised build of its own, then the suite against its references.
BENCH_BUILD ?= build-bench
bench: setup
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVEL_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target dovel-benchmarks
	@python3 bench/run-bench.py --build $(BENCH_BUILD) $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
