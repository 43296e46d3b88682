# The README's entry points. Each installs what is missing first.
.PHONY: all deps build run test bench package format clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

run: build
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
