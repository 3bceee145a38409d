# Entry points of the project; CMake does the building.
BUILD ?= build
TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build test demo asan bench format clean url-cases fuzz mathml-symbols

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

# Builds the demo project; without a Quarto installed (on PATH or in QUARTO_PATH) the stand-in
# drives pandoc.
demo: setup
	$(MAKE) build
	@if [ -z "$${QUARTO_PATH:-}" ] && ! command -v quarto >/dev/null 2>&1; then \
	  export QUARTO_PATH=$(CURDIR)/tools/quarto/quarto; fi; \
	$(BUILD)/vorb build examples/demo

asan: setup
	$(MAKE) test BUILD=build-asan TYPE=Debug CMAKE_FLAGS=-DVORB_SANITIZE=ON

bench: setup
	$(MAKE) build CMAKE_FLAGS=-DVORB_BENCH=ON
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true
	@for s in bench/*.sh; do [ -f "$$s" ] && VORB=$(BUILD)/vorb bash "$$s"; done; true

# libFuzzer run of the maths converter (clang from apt). FUZZ_SECONDS bounds the run; a crash input
# is left in $(BUILD)-fuzz/ and belongs in latex-mathml/testdata/fuzz_regressions/.
FUZZ_SECONDS ?= 60
fuzz:
	mkdir -p $(BUILD)-fuzz/corpus
	clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
	  -I. $$(ls latex-mathml/*.cc | grep -v -e _test.cc -e _bench.cc) -o $(BUILD)-fuzz/convert_fuzz
	python3 -c 'import json,sys; [open("$(BUILD)-fuzz/corpus/%d" % i, "w").write(("1" if f["display"] else "0") + f["tex"]) for i, f in enumerate(json.load(open("../shared/corpora/math/formulas.json")))]'
	cd $(BUILD)-fuzz && ./convert_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=10 \
	  corpus ../latex-mathml/testdata/fuzz_regressions

# Regenerates the converter's symbol tables from scripts/gen_mathml_symbols.py.
mathml-symbols:
	python3 scripts/gen_mathml_symbols.py

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-asan

# Regenerates the URL parser's table of cases with node's URL implementation as the oracle.
url-cases:
	node vorb-base/testdata/make_url_cases.js > vorb-base/testdata/url_cases.json
