# The two set-up commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
# Debug information: empty keeps the tree's setting (full by default); "lines"
# keeps only line tables (backtraces with file:line): smaller, faster to build.
DEBUG_INFO ?=
JOBS ?= $(shell nproc)
# The tests take it too (scripts/run-tests and the sanitized tree).
export JOBS

.PHONY: run test deps configure build clean package

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  $(if $(DEBUG_INFO),-DQV_DEBUG_INFO=$(DEBUG_INFO)) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run-app $(BUILD_DIR)

test: build
	@scripts/run-tests $(BUILD_DIR)

# The update artefact of the installed tree and its feed description.
package: build
	@scripts/package-release $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR)
