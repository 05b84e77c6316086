# The whole set-up on a fresh Debian machine: `make run` or `make test`.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
WINDOWS_BUILD ?= build-windows
NAS_BUILD ?= build-nas
JOBS ?= $(shell nproc)
# The tests read the program's own texts: French, whatever the machine's language. The tests of
# other languages set their own locale.
TEST_LOCALE = env -u LANGUAGE LC_ALL=C.UTF-8

.PHONY: all deps configure build run test test-sanitize test-tsan package bench bench-peers \
  bench-network screenshot clean \
  windows test-windows screenshot-windows nas test-nas

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/app/morvane

test: build
	cd $(BUILD) && $(TEST_LOCALE) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	cd $(SANITIZE_BUILD) && $(TEST_LOCALE) QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS)

# The scan's tests, and morvane-analyse over the network share, under ThreadSanitizer: the run's
# work ahead is threaded. Only the scan core and the commands are built; the window's libraries
# are not instrumented.
TSAN_TESTS = tests/scan/scan_tests tests/fault/fault_injection_test tests/property/scan_property_test \
  tests/network/share_test
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_TSAN=ON
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target $(notdir $(TSAN_TESTS))
	for t in $(TSAN_TESTS); do $(TEST_LOCALE) TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  $(TSAN_BUILD)/$$t --gtest_brief=1 || exit 1; done

# The Debian package $(BUILD)/morvane_<version>_<arch>.deb, made by CPack from this build tree.
package: build
	cd $(BUILD) && cpack -G DEB

# Options go through BENCH_ARGS, e.g. make bench BENCH_ARGS="--files 100000".
bench: build
	$(BUILD)/bench/scan_bench $(BENCH_ARGS)

bench-peers: build
	@scripts/install-deps peers
	bench/peers.sh $(BUILD)

# Runs over an sshfs share with a round trip added (tests/network/netbed). The whole set writes its
# table into docs/benchmarks.md and its chart to docs/network.png; a subset chosen through
# BENCH_ARGS only prints, e.g. make bench-network BENCH_ARGS="--files 1000 --rtt 1".
bench-network: build
	@scripts/install-deps network
	bench/network_bench.py $(BUILD) $(if $(BENCH_ARGS),$(BENCH_ARGS),--docs docs/benchmarks.md \
	  --chart docs/network.png)

screenshot: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/tests/ui/screenshot docs

# The window and the two commands as static 64-bit .exe files, cross-built with mingw-w64, with
# the installer and the portable zip made of them.
windows:
	@scripts/install-deps windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS_BUILD) -j$(JOBS)

# Their tests under Wine, in one fresh temporary Wine prefix, on a virtual X display.
test-windows: windows
	$(TEST_LOCALE) xvfb-run -a scripts/wine-session ctest --test-dir $(WINDOWS_BUILD) \
	  --output-on-failure -j$(JOBS)

# The Win32 window as Wine draws it, for the README: docs/window-windows.png, and in English
# docs/window-windows-en.png.
screenshot-windows: windows
	$(TEST_LOCALE) xvfb-run -a scripts/wine-session sh -c '\
	  scripts/wine-run $(WINDOWS_BUILD)/tests/windows/screenshot_win32.exe \
	    "Z:$(CURDIR)/docs/window-windows.png" && \
	  LC_ALL=en_US.UTF-8 scripts/wine-run $(WINDOWS_BUILD)/tests/windows/screenshot_win32.exe \
	    "Z:$(CURDIR)/docs/window-windows-en.png"'

# The two commands as static Linux programs for a NAS or a small server, one build a processor
# ($(NAS_BUILD)-<arch>), and their archives $(NAS_BUILD)/morvane-<version>-linux-<arch>.tar.gz.
NAS_ARCHES = x86_64 aarch64 armhf
nas_toolchain_aarch64 = -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
nas_toolchain_armhf = -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
nas:
	@scripts/install-deps nas
	$(foreach arch,$(NAS_ARCHES),\
	  cmake -S . -B $(NAS_BUILD)-$(arch) $(nas_toolchain_$(arch)) -DCMAKE_BUILD_TYPE=Release \
	    -DMORVANE_STATIC_COMMANDS=ON -DMORVANE_ARCH=$(arch) && \
	  cmake --build $(NAS_BUILD)-$(arch) -j$(JOBS) && \
	  cpack --config $(NAS_BUILD)-$(arch)/CPackConfig.cmake -B $(NAS_BUILD) &&) true

# The foreign builds under qemu-user, held to the native one.
test-nas: nas
	$(TEST_LOCALE) tests/nas/nas_test.sh $(NAS_BUILD) \
	  $$(sed -n 's/^project(Morvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(WINDOWS_BUILD) \
	  $(NAS_BUILD) $(foreach arch,$(NAS_ARCHES),$(NAS_BUILD)-$(arch))
