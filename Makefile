# Entry points of the project; CMake does the building.
BUILD ?= build
TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= $(HOME)/.local

.PHONY: all setup configure build test demo install asan bench format clean url-cases fuzz mathml-symbols mathml-font-tables

all: build

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

# Every target that builds goes through setup first, which only checks when all is installed.
build: setup
	@$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) || { $(CURDIR)/scripts/failed_checks .; exit 1; }

# Builds the program alone, then the demo project with it; without a Quarto installed (on PATH or
# in QUARTO_PATH) the stand-in drives pandoc.
demo: setup
	@$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS) --target vorb
	@if [ -z "$${QUARTO_PATH:-}" ] && ! command -v quarto >/dev/null 2>&1; then \
	  export QUARTO_PATH=$(CURDIR)/tools/quarto/quarto; fi; \
	$(BUILD)/vorb build examples/demo

# Installs the program as PREFIX/bin/vorb, without its debugging information.
install: setup
	@$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS) --target vorb
	install -D -s -m 755 $(BUILD)/vorb $(DESTDIR)$(PREFIX)/bin/vorb
	@echo "installed $(DESTDIR)$(PREFIX)/bin/vorb"

# Undefined behaviour ends the program there, so that a test that meets it fails.
asan: setup
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(MAKE) test BUILD=build-asan TYPE=Debug CMAKE_FLAGS=-DVORB_SANITIZE=ON

bench: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) $(CMAKE_FLAGS) -DVORB_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true
	@for s in bench/*.sh; do [ -f "$$s" ] && VORB=$(BUILD)/vorb bash "$$s"; done; true

# libFuzzer runs of the converter, the rewriter, the filter and the ingest pass (clang from apt),
# FUZZ_SECONDS each. Seeds: the formula corpus, the test pages, the filter's test documents and the
# ingest seeds (all in the project), plus each folder's testdata/fuzz_regressions/. A crash input is
# left in build-fuzz/ and belongs in that folder.
FUZZ_SECONDS ?= 60
FUZZERS = latex-mathml/convert_fuzz html-rewriter/rewriter_fuzz vorb-filter/filter_fuzz \
  vorb-postproc/ingest_fuzz
fuzz: setup
	@command -v clang++ >/dev/null || (apt-get update -qq && apt-get install -y -qq clang)
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORB_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target $(notdir $(FUZZERS))
	mkdir -p build-fuzz/seeds/convert_fuzz build-fuzz/seeds/rewriter_fuzz build-fuzz/seeds/filter_fuzz \
	  build-fuzz/seeds/ingest_fuzz
	python3 -c 'import json; [open("build-fuzz/seeds/convert_fuzz/%d" % i, "w").write(("1" if f["display"] else "0") + f["tex"]) for i, f in enumerate(json.load(open("tests/data/math/formulas.json")))]'
	cp tests/data/html-pages/*.html build-fuzz/seeds/rewriter_fuzz/
	cp vorb-postproc/testdata/ingest_seeds/* build-fuzz/seeds/ingest_fuzz/
	cp vorb-filter/testdata/*.json build-fuzz/seeds/filter_fuzz/ 2>/dev/null || true
	@for f in $(FUZZERS); do n=$$(basename $$f); d=$$(dirname $$f); \
	  echo "fuzzing $$n for $(FUZZ_SECONDS) s"; \
	  mkdir -p build-fuzz/corpus/$$n; \
	  regressions=$$( [ -d $$d/testdata/fuzz_regressions ] && echo $$d/testdata/fuzz_regressions ); \
	  (cd build-fuzz && ./$$f -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -timeout=10 \
	    corpus/$$n seeds/$$n $$( [ -n "$$regressions" ] && echo ../$$regressions )) || exit 1; \
	done

# Regenerates the converter's symbol tables from scripts/gen_mathml_symbols.py.
mathml-symbols:
	python3 scripts/gen_mathml_symbols.py

# The maths font's delimiter sizes and accent attachments, for the converter (fontTools from
# Debian's python3-fonttools).
mathml-font-tables: setup
	/usr/bin/python3 scripts/gen_delimiter_widths.py
	/usr/bin/python3 scripts/gen_accent_offsets.py
	/usr/bin/python3 scripts/gen_glyph_extents.py

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-asan build-fuzz

# Regenerates the URL parser's table of cases with node's URL implementation as the oracle.
url-cases:
	node vorb-base/testdata/make_url_cases.js > vorb-base/testdata/url_cases.json
