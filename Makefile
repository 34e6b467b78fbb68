# A thin front over CMake for a new user: `make run`, `make test`, `make bench`.

BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
WEB_DIR    ?= build-web
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local

# Debian packages, one per line. Building and running the two programs needs only these.
BUILD_PACKAGES := \
  cmake \
  g++ \
  make \
  pkg-config \
  libasound2-dev \
  libfreetype-dev \
  libfontconfig-dev \
  fonts-dejavu-core
# `make package` also needs these.
PACKAGE_PACKAGES := \
  dpkg-dev \
  file
# The tests, the benchmarks and the measuring tools.
TEST_PACKAGES := \
  libgtest-dev \
  libbenchmark-dev \
  libvterm-dev \
  libpulse-dev \
  libpipewire-0.3-dev \
  libasound2-plugins \
  ffmpeg \
  groff-base \
  dbus-daemon \
  fonts-noto-mono \
  chromium \
  nodejs
# The web page's compiler and the font it ships.
WEB_PACKAGES := \
  emscripten \
  fonts-dejavu-core
# The real terminals, the X server they run on and Xlib, for `make measure-tearing` alone.
TEARING_PACKAGES := \
  kitty \
  xterm \
  xvfb \
  libx11-dev
# The sound servers the tests start privately, one group each. A group that apt could only
# install by removing one of the machine's packages (PulseAudio on a PipeWire desktop) is left
# out, and that server's tests report themselves as not run.
PULSEAUDIO_PACKAGES := \
  pulseaudio \
  pulseaudio-utils
PIPEWIRE_PACKAGES := \
  pipewire \
  pipewire-bin \
  wireplumber \
  pipewire-pulse

INSTALL = sh cmake/install_packages.sh
# One build folder for the programs and the tests: it configures the tests whenever their
# libraries are installed, so that `make build` on a fresh machine needs none of them.
TESTS_CONFIGURED = $(shell pkg-config --exists vterm libpulse-simple libpipewire-0.3 benchmark && \
                     [ -f /usr/include/gtest/gtest.h ] && echo ON || echo OFF)
CMAKE_RELEASE = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
CMAKE_ASAN    = cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERMDEMO_SANITIZE=ON
PROGRAMS      = termdemo termdemo-export

.PHONY: all deps package-deps web-deps test-deps build web configure-tests run test test-release \
        test-asan bench bench-web measure-tearing install package format clean

all: build

# Install whatever Debian packages a target lacks; nothing happens when all are present.
deps:
	@$(INSTALL) need $(BUILD_PACKAGES)

package-deps: deps
	@$(INSTALL) need $(PACKAGE_PACKAGES)

web-deps:
	@$(INSTALL) need $(WEB_PACKAGES)

test-deps: deps
	@$(INSTALL) need $(TEST_PACKAGES)
	@$(INSTALL) server pulseaudio $(BUILD_DIR) $(ASAN_DIR) -- $(PULSEAUDIO_PACKAGES)
	@$(INSTALL) server pipewire $(BUILD_DIR) $(ASAN_DIR) -- $(PIPEWIRE_PACKAGES)

# Only the two programs: the tests and benchmarks are built by the targets that run them.
build: deps
	$(CMAKE_RELEASE) -DBUILD_TESTING=$(TESTS_CONFIGURED)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAMS)

# The static web site in $(WEB_DIR)/site. Debian's em++ finds its node modules through NODE_PATH.
web: web-deps
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/termdemo

test: test-release test-asan

configure-tests: test-deps web
	$(CMAKE_RELEASE) -DBUILD_TESTING=ON -DTERMDEMO_WEB_SITE=$(abspath $(WEB_DIR))/site

test-release: configure-tests
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-asan: test-deps
	$(CMAKE_ASAN)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

bench: configure-tests
	cmake --build $(BUILD_DIR) -j $(JOBS) --target termdemo_bench
	./$(BUILD_DIR)/bench/termdemo_bench

# The web page's figures in headless Chromium: its frame cost beside the native one, its frame
# rate, its track's render time, and a web terminal emulator (from npm, pinned in the tool's
# lockfile) fed the terminal's bytes beside the page's canvas.
bench-web: configure-tests
	cmake --build $(BUILD_DIR) -j $(JOBS) --target termdemo-web-frame-cost termdemo-export
	cd tools/web_bench && npm ci --no-audit --no-fund
	node tools/web_bench/measure.mjs $(WEB_DIR)/site $(BUILD_DIR)/termdemo-web-frame-cost \
	  $(BUILD_DIR)/termdemo-export

# Counts torn screenshots of the plasma and the tunnel at 200 x 60 cells in kitty and xterm
# under Xvfb (about 6 minutes; kitty draws with software OpenGL). Recordings in
# $(BUILD_DIR)/tearing.
measure-tearing: test-deps
	@$(INSTALL) need $(TEARING_PACKAGES)
	$(CMAKE_RELEASE) -DBUILD_TESTING=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target termdemo termdemo-tear-count
	sh tools/measure-tearing.sh $(BUILD_DIR) $(BUILD_DIR)/tearing

# Installs under $(PREFIX) (default /usr/local); DESTDIR stages the files elsewhere.
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package of exactly the installed files, in $(BUILD_DIR).
package: package-deps build
	cd $(BUILD_DIR) && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(WEB_DIR)
