# The README's entry points. Each installs what is missing first.
.PHONY: all deps deps-run build run test bench package format clean

all: build

# What the suites need too; the recorder alone for make run.
deps:
	@scripts/install-deps.sh suites

deps-run:
	@scripts/install-deps.sh run

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

# Only the recorder and the tool scripts/run.sh uses, not the suites.
run: deps-run
	cmake --preset default >/dev/null
	cmake --build --preset recorder
	scripts/run.sh

test: deps
	scripts/test.sh

bench: deps
	scripts/bench.sh

package: deps
	scripts/package.sh

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
