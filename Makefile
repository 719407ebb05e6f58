# Convenience entry points; the build itself is CMake + Ninja in build/.
BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all build product run test bench bench-smoke bench-log bench-log-smoke fuzz sanitize stress install uninstall package clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

# The programs and their manual pages only: what install and package take,
# without the tests' GoogleTest and QuickFIX.
product: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target product

# Builds the server and quorvane-client (no test or benchmark libraries
# needed), so the first session has its client, and runs the server in the
# current directory.
run: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target quorvane quorvane-client
	$(BUILD)/quorvane

# Builds everything and runs every test (needs GoogleTest: libgtest-dev).
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j2

# Full benchmark against the floor servers (a few minutes).
bench: build
	bash bench/run.sh

# A few seconds of the benchmark; fails only on bad or missing replies.
bench-smoke: build
	bash bench/run.sh --smoke

# quorvane-log on a 600 MB log written by the server, beside grep (a few minutes).
bench-log: build
	bash bench/log_bench.sh

# The same on a few MB; fails only when the counts disagree with grep's.
bench-log-smoke: build
	bash bench/log_bench.sh --smoke

# Each fuzz target for a bounded time (FUZZ_SECONDS, default 60).
fuzz:
	bash fuzz/run.sh

# The test suite under AddressSanitizer+UBSan and under ThreadSanitizer.
sanitize:
	bash tests/sanitize.sh

# The stress run at full size (1,000 clients, 60 s).
stress: build
	bash tests/stress/run.sh --full

install: product
	cmake --install $(BUILD) --prefix $(PREFIX) --component quorvane

# Removes what `make install` put in place: the files its manifest lists, or,
# without one, the programs and manual pages under PREFIX.
uninstall:
	@manifest=$(BUILD)/install_manifest_quorvane.txt; \
	if [ -f "$$manifest" ]; then files=$$(cat "$$manifest"); else \
	  files=$$(for p in quorvane quorvane-client quorvane-load quorvane-log; do \
	    echo "$(PREFIX)/bin/$$p $(PREFIX)/share/man/man1/$$p.1.gz"; done); fi; \
	for f in $$files; do \
	  if [ -e "$$f" ] || [ -L "$$f" ]; then rm -f "$$f" && echo "removed $$f"; fi; \
	done

package: product
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
