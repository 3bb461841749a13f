# The two entry points: `make run` and `make test`. Each installs what it needs first.
BUILD ?= build
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: setup configure build test run clean crash-safety soak

setup:
	@./scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Tests whose texts depend on the locale or zone get fixed ones.
test: build
	@cd $(BUILD) && LANG=C.UTF-8 TZ=UTC ctest --output-on-failure -j $(JOBS)

# The full reliability runs (short versions are part of `make test`).
KILLS ?= 200
SOAK_SECONDS ?= 60
crash-safety: build
	@python3 Tests/reliability/crash_safety.py --fixture $(BUILD)/bin/dovel-hub-fixture --kills $(KILLS)

soak: build
	@python3 Tests/reliability/soak.py --fixture $(BUILD)/bin/dovel-hub-fixture \
		--streams 1000 --channels 200 --rate 100 --seconds $(SOAK_SECONDS)

run: build
	@if [ -x $(BUILD)/bin/Dovel ]; then exec $(BUILD)/bin/Dovel; \
	else echo "make run: everything is built, but there is no desktop application yet."; fi

clean:
	rm -rf $(BUILD)
