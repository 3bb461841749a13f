# The two entry points: `make run` and `make test`. Each installs what it needs first.
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
SANITIZE_BUILD ?= build-sanitize
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
# Worktrees and clones share cached objects; debug info may then name another checkout.
export CCACHE_NOHASHDIR := 1

.PHONY: setup configure build test run bench clean fuzz-build fuzz test-sanitize crash-safety soak endless-chunked ping-flood \
	handshake-storm hello-pieces held-places waiting-hellos http-edges record-flood memory-return catalogue-updates \
	relay-uplink consent-sheet-speed package package-check

setup:
	@./scripts/setup

# Once configured, ninja runs cmake again itself when a CMakeLists.txt changes.
configure: setup
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Tests whose texts depend on the locale or zone get fixed ones.
test: build fuzz-build
	@cd $(BUILD) && LANG=C.UTF-8 TZ=UTC ctest --output-on-failure -j $(JOBS)
	@ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)

# The fuzz targets: DovelKit and fuzz/ only, built by clang with libFuzzer.
fuzz-build: setup
	@test -f $(FUZZ_BUILD)/build.ninja || cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++-14 -DDOVEL_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Runs each fuzz target for FUZZ_SECONDS.
fuzz: fuzz-build
	@./fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
# Every sanitized process the tests start (fixture hubs, dovel-cli, dovel-mcp)
# writes its reports into one folder, since tests keep or drop a child's
# standard error and a hub stopped by the harness is not checked for its exit
# status: the run fails when any report is there.
# Leaks inside system libraries are suppressed by name (scripts/lsan-suppressions.txt);
# the list of suppressions used is not printed, or it would count as a report.
# The sanitized programs never unload a library (Tests/sanitize), so that what
# a library holds stays reachable and a leak in it names it.
# Sanitized Beast files need close to 4 GB each to compile, hence fewer jobs.
SANITIZE_JOBS ?= 4
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
SANITIZE_REPORTS = $(abspath $(SANITIZE_BUILD))/sanitizer-reports
SANITIZE_ENV = ASAN_OPTIONS=log_path=$(SANITIZE_REPORTS)/asan:detect_leaks=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt:print_suppressions=0 \
	UBSAN_OPTIONS=log_path=$(SANITIZE_REPORTS)/ubsan:print_stacktrace=1:halt_on_error=1
test-sanitize: setup
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		"-DCMAKE_CXX_FLAGS=$(SANITIZE_FLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=$(SANITIZE_FLAGS)" \
		"-DCMAKE_SHARED_LINKER_FLAGS=$(SANITIZE_FLAGS)" >/dev/null
	@nice -n 10 cmake --build $(SANITIZE_BUILD) -j $(SANITIZE_JOBS)
	@rm -rf $(SANITIZE_REPORTS) && mkdir -p $(SANITIZE_REPORTS)
	@cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) LANG=C.UTF-8 TZ=UTC ctest --output-on-failure -j $(JOBS); \
	status=$$?; sleep 1; \
	if [ -n "$$(ls -A $(SANITIZE_REPORTS))" ]; then \
		for report in $(SANITIZE_REPORTS)/*; do echo "== $$report"; cat "$$report"; done; \
		echo "test-sanitize: sanitizer reports above (kept in $(SANITIZE_REPORTS))"; exit 1; \
	fi; exit $$status

# The full reliability runs (short versions are part of `make test`).
KILLS ?= 200
SOAK_SECONDS ?= 60
PING_FLOOD_SECONDS ?= 60
ENDLESS_SECONDS ?= 60
HANDSHAKE_STORM_ROUNDS ?= 3
crash-safety: build
	@python3 Tests/reliability/crash_safety.py --fixture $(BUILD)/bin/dovel-hub-fixture --kills $(KILLS)

soak: build
	@python3 Tests/reliability/soak.py --fixture $(BUILD)/bin/dovel-hub-fixture \
		--streams 1000 --channels 200 --rate 100 --seconds $(SOAK_SECONDS)

endless-chunked: build
	@python3 Tests/reliability/endless_chunked.py --fixture $(BUILD)/bin/dovel-hub-fixture --seconds $(ENDLESS_SECONDS)

ping-flood: build
	@python3 Tests/reliability/ping_flood.py --fixture $(BUILD)/bin/dovel-hub-fixture --seconds $(PING_FLOOD_SECONDS)

# Half-open hellos, then stalled peers of each kind the gate tells apart and
# urgent data in a hello (see Tests/reliability/handshake_storm.py).
handshake-storm: build
	@python3 Tests/reliability/handshake_storm.py --fixture $(BUILD)/bin/dovel-hub-fixture \
		--storm start=8000x70 --rounds $(HANDSHAKE_STORM_ROUNDS) --quiet-machine-bounds
	@python3 Tests/reliability/handshake_storm.py --fixture $(BUILD)/bin/dovel-hub-fixture \
		--storm tiny=2000x20 --storm empty=2000x20 --storm hello=2000x20 --storm big=2000x20 --urgent 16 \
		--rounds $(HANDSHAKE_STORM_ROUNDS) --quiet-machine-bounds

# Honest hellos in several TCP pieces, each shape 40 times, then 12 times
# beside one host and beside 20, each opening 400 connections a second that
# announce the longest hello and stall (Tests/reliability/hello_pieces.py).
hello-pieces: build
	@python3 Tests/reliability/hello_pieces.py --fixture $(BUILD)/bin/dovel-hub-fixture --tries 40
	@python3 Tests/reliability/hello_pieces.py --fixture $(BUILD)/bin/dovel-hub-fixture --tries 12 --storm 1x400
	@python3 Tests/reliability/hello_pieces.py --fixture $(BUILD)/bin/dovel-hub-fixture --tries 12 --storm 20x400

# 4,000 addresses each holding a stalled handshake place: an honest device
# within 10 s every time, one that takes 2 s to answer the server's flight
# within 12 s, and within 10 s beside holders that drip a byte a second; then
# 9,000, whose wait is reported; then 10,000 addresses each stalling a hello
# a little smaller than the honest device's large one, which is served within
# 5 s every time, whole and split 200 ms apart (Tests/reliability/held_places.py).
# Waits are measured: on a quiet machine.
held-places: build
	@python3 Tests/reliability/held_places.py --fixture $(BUILD)/bin/dovel-hub-fixture --addresses 4000 --seconds 30 \
		--honest-limit 10
	@python3 Tests/reliability/held_places.py --fixture $(BUILD)/bin/dovel-hub-fixture --addresses 4000 --seconds 30 \
		--honest-answer-after 2 --honest-limit 12
	@python3 Tests/reliability/held_places.py --fixture $(BUILD)/bin/dovel-hub-fixture --addresses 4000 --seconds 30 \
		--holders drip --honest-limit 10
	@python3 Tests/reliability/held_places.py --fixture $(BUILD)/bin/dovel-hub-fixture --addresses 9000 --seconds 30 \
		--report-only
	@python3 Tests/reliability/held_places.py --fixture $(BUILD)/bin/dovel-hub-fixture --addresses 10000 --seconds 30 \
		--holders light --honest-hello large
	@python3 Tests/reliability/held_places.py --fixture $(BUILD)/bin/dovel-hub-fixture --addresses 10000 --seconds 30 \
		--holders light --honest-split-ms 200

# 20 addresses of 128 whole hellos of 100 kB each, waiting for handshake
# places beside an honest device (Tests/reliability/waiting_hellos.py).
waiting-hellos: build
	@python3 Tests/reliability/waiting_hellos.py --fixture $(BUILD)/bin/dovel-hub-fixture \
		--addresses 20 --connections 128 --hello-bytes 100000

record-flood: build
	@python3 Tests/reliability/record_flood.py --fixture $(BUILD)/bin/dovel-hub-fixture \
		--readers 6 --answer-mib 60 --reader-margin-mib 100

# An 8 MB page at 250 kB/s with pushes, short answers and a cancel behind it;
# then a 4 MB page at 100 kB/s, and at 250 kB/s with a pause of 8 s. Asserts
# a quiet machine's times (`make test` asserts deadlines): run it with
# nothing else busy.
RELAY_UPLINK_CHECKS := slow,crowd,bad-frame,stalled,cancel-event,ping,side-by-side,values,sessionless-flood,hello-flood,control-held,bare-opens,control-churn,control-return,held-reader
relay-uplink: build
	@echo "relay-uplink: asserts a quiet machine's times; nothing else should be running"
	@python3 Tests/reliability/relay_uplink.py --fixture $(BUILD)/bin/dovel-hub-fixture --quiet-machine-bounds \
		--side-by-side 2,3,8,16 --checks $(RELAY_UPLINK_CHECKS)
	@python3 Tests/reliability/relay_uplink.py --fixture $(BUILD)/bin/dovel-hub-fixture --quiet-machine-bounds \
		--records 4 --record-kib 1000 --rate 100000 --checks slow,pause
	@python3 Tests/reliability/relay_uplink.py --fixture $(BUILD)/bin/dovel-hub-fixture --quiet-machine-bounds \
		--rate 100000 --checks alone,burst,hold,streamed-pages
	@python3 Tests/reliability/relay_uplink.py --fixture $(BUILD)/bin/dovel-hub-fixture --quiet-machine-bounds \
		--checks paced,cancel-loop

# What peers without a credential make the hub hold, and the churn's latency
# against a quiet run's: on a quiet machine (Tests/reliability/http_edges.py).
http-edges: build
	@python3 Tests/reliability/http_edges.py --fixture $(BUILD)/bin/dovel-hub-fixture \
		--connections 256 --churn-seconds 20 --storms 3 --storm-connections 4000 --latency-ratio

# Three storms, each followed by connections that come and go every 2 s.
memory-return: build
	@python3 Tests/reliability/memory_return.py --fixture $(BUILD)/bin/dovel-hub-fixture --rounds 3

# Updates of a full catalogue, timed while its journal is folded meanwhile.
catalogue-updates: build
	@echo "catalogue-updates: asserts a quiet machine's times; nothing else should be running"
	@python3 Tests/reliability/catalogue_updates.py --fixture $(BUILD)/bin/dovel-hub-fixture --quiet-machine-bounds

# How long the consent sheet takes to show a command of 100 kB, and the
# largest widget the hub accepts (commands filling the 1 MiB body, every
# letter and mark new to the faces) and the one of most actions (one-letter
# commands filling the body), beside a short command: the screenshot
# tool starts a controller, stores the actions, draws the sheet and writes
# it (goal: each within a second of the short one, on a quiet machine).
SHEET_SHOT = $(BUILD)/bin/DovelScreenshot --view Tests/Dovel/screenshot/scenes/ConsentSheet.qml --widget Tools
consent-sheet-speed: build
	@python3 Tests/Dovel/screenshot/largest_actions.py $(BUILD)/screenshots/largest-actions.json
	@python3 Tests/Dovel/screenshot/largest_actions.py --most $(BUILD)/screenshots/most-actions.json
	@hyperfine -N --warmup 1 --runs 10 \
		-n "short command" "$(SHEET_SHOT) --command 'rm -rf ~/x' --out $(BUILD)/screenshots/speed.png" \
		-n "100 kB command" "$(SHEET_SHOT) --actions-file $(BUILD)/screenshots/long-command.json --out $(BUILD)/screenshots/speed.png" \
		-n "largest widget" "$(SHEET_SHOT) --actions-file $(BUILD)/screenshots/largest-actions.json --out $(BUILD)/screenshots/speed.png" \
		-n "most actions" "$(SHEET_SHOT) --actions-file $(BUILD)/screenshots/most-actions.json --out $(BUILD)/screenshots/speed.png"

# The desktop application; without a desktop session it says how to run it.
# Builds only the three programs it runs, never the tests.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target Dovel dovel-cli dovel-mcp
	@exec $(BUILD)/bin/Dovel

# The Debian package, $(BUILD)/dovel_<version>_<arch>.deb: the three programs,
# their menu entry and icon, built alone (never the tests) and stripped.
package: configure
	@cmake --build $(BUILD) -j $(JOBS) --target Dovel dovel-cli dovel-mcp dovel-icons dovel-changelog
	@cd $(BUILD) && cpack -G DEB

# Installs that package on this machine with apt (root or sudo), starts the
# installed Dovel in a temporary home, removes the package and checks that
# nothing of it stays behind. Changes the machine, so not part of `make test`.
package-check: package
	@./scripts/package-check $(BUILD)

# Benchmarks: an optimised build of its own, then the suite against its references.
BENCH_BUILD ?= build-bench
bench: setup
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVEL_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target dovel-benchmarks
	@python3 bench/run-bench.py --build $(BENCH_BUILD) $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD) $(BENCH_BUILD)
