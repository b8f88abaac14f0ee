# Set-up and entry points. Both `run` and `test` install what is missing first.
DEBIAN_PACKAGES := nasm libunicorn-dev libncurses-dev zlib1g-dev console-data mtools dosfstools fdisk \
  qemu-system-x86 cmake ninja-build libgtest-dev libbenchmark-dev clang python3 tmux ccache \
  libboost-dev chromium python3-websocket g++-multilib dosbox
BUILD := build
SAN_BUILD := build-san
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# The tests build with warnings as errors, so none slips into CI; once on, a
# tree keeps it (turning it off again would recompile everything). Turning it
# on in a tree built without it recompiles everything once; `make test
# WERROR=OFF` leaves such a tree as it is.
test test-main test-san: WERROR := ON
WERROR_FLAG = $(if $(filter ON,$(WERROR)),-DSLOTDISK_WERROR=ON)

.PHONY: all deps build build-san run install test test-main test-san bench docs sweep explore clean

all: build

deps:
	@missing=""; for p in $(DEBIAN_PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_FLAG)

$(SAN_BUILD)/build.ninja:
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSLOTDISK_SANITIZE=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSLOTDISK_FUZZ=ON $(WERROR_FLAG)

build: deps $(BUILD)/build.ninja
	$(if $(WERROR_FLAG),cmake -S . -B $(BUILD) $(WERROR_FLAG) >/dev/null)
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps $(SAN_BUILD)/build.ninja
	$(if $(WERROR_FLAG),cmake -S . -B $(SAN_BUILD) $(WERROR_FLAG) >/dev/null)
	cmake --build $(SAN_BUILD) -j $(JOBS)

run: build
	./$(BUILD)/app/slotdisk demo

# The one program, onto the PATH: `make install PREFIX=~/.local` needs no
# root (~/.local/bin is on most PATHs); the default /usr/local wants sudo.
# It builds first only when there is nothing built, so `sudo make install`
# after `make build` compiles nothing as root.
PREFIX ?= /usr/local
install:
	@[ -x "$(BUILD)/app/slotdisk" ] || $(MAKE) build
	install -D -m 755 "$(BUILD)/app/slotdisk" "$(DESTDIR)$(PREFIX)/bin/slotdisk"
	@echo "Installed $(DESTDIR)$(PREFIX)/bin/slotdisk"

test-main: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-san: build-san
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/.lsan-suppressions \
	  ctest --output-on-failure -j $(JOBS)

test: test-main test-san

bench: build
	./$(BUILD)/bench/slotdisk_bench
	./$(BUILD)/bench/slotdisk_install_bench ./$(BUILD)/app/slotdisk
	python3 bench/web_bench.py ./$(BUILD)/app/slotdisk
	sh bench/idle_cpu.sh ./$(BUILD)/app/slotdisk
	python3 bench/menu_key_bench.py ./$(BUILD)/app/slotdisk
	python3 bench/tight_loop.py ./$(BUILD)/tests/programs/asm/tight_loop.com --our-pc ./$(BUILD)/app/slotdisk
	sh bench/kit_program_sizes.sh $(BUILD)

# The README's pictures, made by the program itself from docs/pictures.script,
# and the served page as headless Chromium shows it.
docs: build
	sh docs/make_pictures.sh ./$(BUILD)/app/slotdisk docs/pictures
	python3 docs/make_page_picture.py ./$(BUILD)/app/slotdisk docs/web/serve_page.png

# A power failure at every write of an installation, each followed by the
# user's recovery, then a disk fault at every read and write of DOS's writing
# operations with every answer; each prints its table and what held.
sweep: build
	./$(BUILD)/tests/sweep/slotdisk_power_sweep --work $(BUILD)/power-sweep; p=$$?; \
	./$(BUILD)/tests/sweep/slotdisk_fault_sweep; f=$$?; [ $$p -eq 0 ] && [ $$f -eq 0 ]

# Random keys, diskette changes and disk faults on the menu and the installer
# (EXPLORE_RUNS runs, a new seed unless EXPLORE_SEED is given); failures are
# shrunk into tests/explore/found/.
EXPLORE_RUNS ?= 3000
explore: build
	./$(BUILD)/tests/explore/slotdisk_explore --runs $(EXPLORE_RUNS) --jobs $(JOBS) --found tests/explore/pending \
	  $(if $(EXPLORE_SEED),--seed $(EXPLORE_SEED))

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
