# Entry points of the project; CMake does the building.
BUILD ?= build
TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build test demo asan bench format clean url-cases

all: build

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: setup
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: setup
	$(MAKE) build
	$(BUILD)/vorb --help

asan: setup
	$(MAKE) test BUILD=build-asan TYPE=Debug CMAKE_FLAGS=-DVORB_SANITIZE=ON

bench: setup
	$(MAKE) build CMAKE_FLAGS=-DVORB_BENCH=ON
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true
	@for s in bench/*.sh; do [ -f "$$s" ] && VORB=$(BUILD)/vorb bash "$$s"; done; true

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-asan

# Regenerates the URL parser's table of cases with node's URL implementation as the oracle.
url-cases:
	node vorb-base/testdata/make_url_cases.js > vorb-base/testdata/url_cases.json
