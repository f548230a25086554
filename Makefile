# make run          installs what building and running need, builds Tessaly and starts it
# make test         installs what the tests need too, builds everything and runs every test
# make test-unit    the quick run: the tests that need neither root nor a network namespace
# make check-format the C++ files changed since .ci/format-base against .clang-format
# make bench        installs the servers the benchmarks compare with and runs the benchmarks
# make fuzz         clang's libFuzzer harnesses, each for FUZZ_SECONDS
# make screenshots  the README's screenshots, from the demo under Xvfb (root)
# make demo         Tessaly against simulated modules in network namespaces (root)
# make install      installs under PREFIX (DESTDIR honoured); as root it lets the group tessaly serve
# make package      the Debian packages tessaly and tessaly-modsim in $(BUILD)/
# The test builds treat a compiler warning in our code as an error (TESSALY_WERROR).
# Each target installs its own packages with tools/install-deps.sh (apt-get, sudo when not
# root); none of them leaves a service running or enabled.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local
DESTDIR    ?=

# ccache, where it is installed (make test installs it), shares compiled objects between build
# folders and clones; paths are taken relative to the checkout so another clone hits too.
ifneq ($(shell command -v ccache 2>/dev/null),)
LAUNCHER := -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
endif

.PHONY: all deps configure build run test test-unit test-asan check-format bench fuzz \
        screenshots demo install package clean

all: build

deps-%:
	@./tools/install-deps.sh $*

deps: deps-build

$(BUILD)/build.ninja: | deps-build
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER) $(CMAKE_ARGS)

configure: deps-build $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target tessaly
	$(BUILD)/app/tessaly

WERROR := -DTESSALY_WERROR=ON

# Configured again: a build that make run set up has no tests until GoogleTest is there, and
# warnings are errors from here on. atftpd, a peer of the TFTP tests, is unpacked into the build
# tree as make bench does.
test: deps-build deps-test $(BUILD)/build.ninja
	cmake $(WERROR) $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	bench/tftp/fetch-atftpd.sh $(BUILD)/bench/peers || echo "atftpd not unpacked: its test cannot run"
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

test-unit: deps-build deps-unit $(BUILD)/build.ninja
	cmake $(WERROR) $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit

$(ASAN_BUILD)/build.ninja: | deps-build
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALY_SANITIZE=ON $(LAUNCHER) $(CMAKE_ARGS)

test-asan: deps-build deps-test $(ASAN_BUILD)/build.ninja
	cmake $(WERROR) $(ASAN_BUILD)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	bench/tftp/fetch-atftpd.sh $(ASAN_BUILD)/bench/peers || echo "atftpd not unpacked: its test cannot run"
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 900 -LE install

check-format: deps-format
	tools/check-format.sh

# The TFTP, fleet and DHCP fleet benchmarks run in network namespaces of their own (root).
# atftpd, which conflicts with tftpd-hpa as a package, is unpacked into the build tree instead
# of installed.
bench: deps-build deps-bench configure
	cmake --build $(BUILD) -j $(JOBS) --target tessaly_bench_sort tessaly_bench_dhcp \
	  tessaly-bench-tftp tessaly-bench-fleet tessaly-bench-dhcp-fleet tessaly-modsim tessaly-cli
	bench/tftp/fetch-atftpd.sh $(BUILD)/bench/peers
	$(BUILD)/bench/sort/tessaly_bench_sort
	$(BUILD)/bench/dhcp/tessaly_bench_dhcp
	$(BUILD)/bench/tftp/tessaly-bench-tftp
	$(BUILD)/bench/fleet/tessaly-bench-fleet
	$(BUILD)/bench/dhcp-fleet/tessaly-bench-dhcp-fleet

FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 180
FUZZERS      ?= column_spec typed_compare discovery_reply dhcp_request tftp_session lease_file ini_file
FUZZ_FLAGS   := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS

$(FUZZ_BUILD)/build.ninja: | deps-build deps-test deps-fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" $(CMAKE_ARGS)

fuzz: deps-build deps-test deps-fuzz $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZERS))
	tests/fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZERS)

screenshots: deps-screenshots configure
	cmake --build $(BUILD) -j $(JOBS) --target tessaly-demo-screenshots tessaly-modsim
	./tools/demo/demo.sh --screenshots docs/screenshots $(BUILD)

demo: build
	./tools/demo/demo.sh $(BUILD)

install: $(if $(DESTDIR),,deps-install) build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

package: deps-package build
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
