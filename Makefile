# A thin front over CMake for a new user: `make run`, `make test`, `make bench`.

BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
PACKAGES   := cmake g++ make pkg-config libgtest-dev libbenchmark-dev libasound2-dev \
              dpkg-dev file groff-base libvterm-dev libfreetype-dev libfontconfig-dev \
              fonts-dejavu-core fonts-noto-mono ffmpeg pulseaudio pulseaudio-utils libasound2-plugins libpulse-dev

CMAKE_RELEASE = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
CMAKE_ASAN    = cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERMDEMO_SANITIZE=ON
PROGRAMS      = termdemo termdemo-export

.PHONY: all deps build run test test-release test-asan bench install package format clean

all: build

# Install whatever Debian packages the build lacks; nothing happens when all are present.
deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing build packages:" $$missing; \
	  sudo=; [ "$$(id -u)" -eq 0 ] || sudo=sudo; \
	  $$sudo apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -q --no-install-recommends $$missing; \
	fi

# Only the two programs: the tests and benchmarks are built by the targets that run them.
build: deps
	$(CMAKE_RELEASE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAMS)

run: build
	./$(BUILD_DIR)/termdemo

test: test-release test-asan

test-release: build
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	$(CMAKE_ASAN)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target termdemo_bench
	./$(BUILD_DIR)/bench/termdemo_bench

# Installs under $(PREFIX) (default /usr/local); DESTDIR stages the files elsewhere.
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package of exactly the installed files, in $(BUILD_DIR).
package: build
	cd $(BUILD_DIR) && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
