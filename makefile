# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the engine with make, as engine-testing frameworks (OpenBench and the like) expect:
#
#   make [EXE=name] [CXX=compiler] [ARCH=native] [-jN]   the engine at ./name (default ./tamsk)
#   make clean                                          the build folder and the engines built
#
# The build is the CMake Release build (same flags, same bench total) in the folder
# build-make, without the tests. ARCH is handed on as the CMake setting TAMSK_ARCH (empty:
# portable; native: for this processor only). A different CXX or ARCH starts the folder
# afresh; build-make/make-exes lists the engines for clean.

EXE ?= tamsk
ARCH ?=
CMAKE ?= cmake
BUILD := build-make

# Command-line variables (EXE, CXX, ...) are not handed down to CMake's own makefiles;
# the job server is.
MAKEOVERRIDES :=

# The compiler: make's built-in default leaves the choice to CMake, as in the CMake build
cxx := $(if $(filter default,$(origin CXX)),,$(CXX))
config := CXX=$(cxx) ARCH=$(ARCH)

.PHONY: all clean
.DEFAULT_GOAL := all

all:
	@if [ -d $(BUILD) ] && [ "$$(cat $(BUILD)/make-config 2>/dev/null)" != '$(config)' ]; then \
	    exes="$$(cat $(BUILD)/make-exes 2>/dev/null)"; rm -rf $(BUILD); mkdir $(BUILD); \
	    if [ -n "$$exes" ]; then echo "$$exes" > $(BUILD)/make-exes; fi; \
	fi
	@if [ ! -f $(BUILD)/make-config ]; then \
	    $(if $(cxx),CXX='$(cxx)') $(CMAKE) -S . -B $(BUILD) -G 'Unix Makefiles' --no-warn-unused-cli \
	        -DCMAKE_BUILD_TYPE=Release -DTAMSK_TESTS=OFF -DTAMSK_ARCH='$(ARCH)' \
	    && echo '$(config)' > $(BUILD)/make-config; \
	fi
	+$(MAKE) --no-print-directory -C $(BUILD) tamsk
	cp $(BUILD)/tamsk '$(EXE)'
	@grep -qxF '$(EXE)' $(BUILD)/make-exes 2>/dev/null || echo '$(EXE)' >> $(BUILD)/make-exes

clean:
	@if [ -f $(BUILD)/make-exes ]; then while read -r exe; do rm -f "$$exe"; done < $(BUILD)/make-exes; fi
	rm -rf $(BUILD) '$(EXE)'
