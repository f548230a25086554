# make run   builds Tessaly and starts it
# make test  builds everything and runs every test
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test test-asan fuzz clean

all: build

deps:
	@./tools/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/tessaly

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALY_SANITIZE=ON $(CMAKE_ARGS)

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 900

# make fuzz   builds the libFuzzer harnesses with clang and runs each for FUZZ_SECONDS
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 180
FUZZERS      ?= column_spec typed_compare discovery_reply dhcp_request tftp_session lease_file ini_file
FUZZ_FLAGS   := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS

$(FUZZ_BUILD)/build.ninja: | deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" $(CMAKE_ARGS)

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZERS))
	tests/fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZERS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

# make demo  starts Tessaly against simulated modules in private network namespaces (needs root)
.PHONY: demo
demo: build
	./tools/demo/demo.sh $(BUILD)

# make install  installs the programs and grants them the two capabilities the servers need
# (UDP ports 67 and 69, the interface-bound DHCP socket, the ICMP probe)
PREFIX ?= /usr/local
.PHONY: install
install: build
	install -D -m 0755 $(BUILD)/app/tessaly $(DESTDIR)$(PREFIX)/bin/tessaly
	install -D -m 0755 $(BUILD)/tools/cli/tessaly-cli $(DESTDIR)$(PREFIX)/bin/tessaly-cli
	install -D -m 0755 $(BUILD)/tools/modsim/tessaly-modsim $(DESTDIR)$(PREFIX)/bin/tessaly-modsim
	install -D -m 0644 res/tessaly.desktop $(DESTDIR)$(PREFIX)/share/applications/tessaly.desktop
	setcap cap_net_bind_service,cap_net_raw+ep $(DESTDIR)$(PREFIX)/bin/tessaly
	setcap cap_net_bind_service,cap_net_raw+ep $(DESTDIR)$(PREFIX)/bin/tessaly-cli
