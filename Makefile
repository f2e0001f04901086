# Filamentarium: `make` builds build/filamentarium, `make run` starts it on the
# bundled sample data, `make test` builds the sanitised test build and runs
# every test.
BUILD      := build
TEST_BUILD := build-test
JOBS       := $(shell nproc 2>/dev/null || echo 2)

# Debian packages the build and the tests need; installed once if missing.
PACKAGES := cmake g++ make libncurses-dev libgtest-dev tmux strace

.PHONY: all run test deps clean

all: $(BUILD)/filamentarium

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO=sudo; fi; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

$(BUILD)/filamentarium: deps FORCE
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) --target filamentarium -j $(JOBS)

run: all
	@mkdir -p run
	@[ -e run/tube.dat ] || cp data/tube.dat run/tube.dat
	@cd run && ../$(BUILD)/filamentarium

test: deps
	@cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DFIL_SANITIZE=ON -DFIL_TESTS=ON >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

clean:
	rm -rf $(BUILD) $(TEST_BUILD)

FORCE:
