# The two commands a new machine needs: `make run` and `make test`.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
CTEST = QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900

.PHONY: setup configure build run test test-plain test-sanitize bench package format clean

setup:
	@bash scripts/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD)

run: build
	@bash scripts/run.sh $(BUILD)/app/torvane

# The whole suite, then again under AddressSanitizer and UndefinedBehaviorSanitizer.
# GCC 12's sanitizer runtime takes a thread-local block that happens to start at a certain
# offset in its page for one laid out by a glibc older than 2.25, and the leak check at exit
# then crashes (seen on tst_billing, every run, on one machine) instead of reporting; leaks are
# still found without that interception.
TLS_OPTION = intercept_tls_get_addr=0
test: test-plain test-sanitize

test-plain: build
	cd $(BUILD) && $(CTEST)

test-sanitize: setup
	@[ -f $(SANITIZE_BUILD)/build.ninja ] || cmake -S . -B $(SANITIZE_BUILD) -G Ninja \
		-DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=ON -DTORVANE_BENCH=OFF
	cmake --build $(SANITIZE_BUILD)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:$(TLS_OPTION) \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:$(TLS_OPTION) $(CTEST)

bench: build
	@bash scripts/bench.sh $(BUILD)

# A .deb of the program in $(BUILD): sudo apt install ./$(BUILD)/torvane_*.deb
package: build
	cmake --build $(BUILD) --target package

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
