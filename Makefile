# Two entry points: `make run` and `make test`. Both set up the machine first.
BUILD ?= build
JOBS ?= $(shell nproc)
export CCACHE_DIR ?= $(HOME)/.cache/korvel-ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_SLOPPINESS := time_macros

.PHONY: setup configure build run test bench clean

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash scripts/run "$(BUILD)"

test: build
	bash scripts/test "$(BUILD)"

bench: build
	$(BUILD)/bench/korvel_bench

clean:
	rm -rf $(BUILD)
