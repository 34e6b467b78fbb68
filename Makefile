# A thin front over CMake for a new user: `make run`, `make test`, `make bench`.

BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
WEB_DIR    ?= build-web
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
PACKAGES   := cmake g++ make pkg-config libgtest-dev libbenchmark-dev libasound2-dev \
              dpkg-dev file groff-base libvterm-dev libfreetype-dev libfontconfig-dev \
              fonts-dejavu-core fonts-noto-mono ffmpeg pulseaudio pulseaudio-utils libasound2-plugins libpulse-dev
# The web page's compiler and the font it ships; its tests' browser and script runner.
WEB_PACKAGES  := emscripten fonts-dejavu-core
TEST_PACKAGES := chromium nodejs

CMAKE_RELEASE = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
CMAKE_ASAN    = cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERMDEMO_SANITIZE=ON
PROGRAMS      = termdemo termdemo-export

.PHONY: all deps web-deps test-deps build web run test test-release test-asan bench bench-web \
        install package format clean

all: build

# Installs whichever of the Debian packages $(1) are missing; nothing happens when all are
# present. It refuses, before installing anything, when apt would remove a package.
define install_missing
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing packages:" $$missing; \
	  sudo=; [ "$$(id -u)" -eq 0 ] || sudo=sudo; \
	  $$sudo apt-get update -q || exit 1; \
	  if $$sudo apt-get install -s -q --no-install-recommends $$missing | grep '^Remv'; then \
	    echo "error: installing $$missing would remove the packages above; install them by hand"; \
	    exit 1; \
	  fi; \
	  DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -q --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

web-deps:
	$(call install_missing,$(WEB_PACKAGES))

test-deps:
	$(call install_missing,$(PACKAGES) $(WEB_PACKAGES) $(TEST_PACKAGES))

# Only the two programs: the tests and benchmarks are built by the targets that run them.
build: deps
	$(CMAKE_RELEASE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAMS)

# The static web site in $(WEB_DIR)/site. Debian's em++ finds its node modules through NODE_PATH.
web: web-deps
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/termdemo

test: test-release test-asan

test-release: build web test-deps
	cmake $(BUILD_DIR) -DTERMDEMO_WEB_SITE=$(abspath $(WEB_DIR))/site
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	$(CMAKE_ASAN)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target termdemo_bench
	./$(BUILD_DIR)/bench/termdemo_bench

# The web page's figures in headless Chromium: its frame cost beside the native one, its frame
# rate, its track's render time, and a web terminal emulator (from npm, pinned in the tool's
# lockfile) fed the terminal's bytes beside the page's canvas.
bench-web: build web test-deps
	cmake --build $(BUILD_DIR) -j $(JOBS) --target termdemo-web-frame-cost
	cd tools/web_bench && npm ci --no-audit --no-fund
	node tools/web_bench/measure.mjs $(WEB_DIR)/site $(BUILD_DIR)/termdemo-web-frame-cost \
	  $(BUILD_DIR)/termdemo-export

# Installs under $(PREFIX) (default /usr/local); DESTDIR stages the files elsewhere.
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package of exactly the installed files, in $(BUILD_DIR).
package: build
	cd $(BUILD_DIR) && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(WEB_DIR)
