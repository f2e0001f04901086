# Filamentarium: `make` builds build/filamentarium, `make run` starts it on the
# bundled sample data, `make test` builds the sanitised test build and runs
# every test. `make bench` times the commands on large generated files
# (SIZES=1e4,1e6 and RUNS=3 choose sizes and runs); it is not part of the tests.
BUILD      := build
TEST_BUILD := build-test
JOBS       := $(shell nproc 2>/dev/null || echo 2)

# Debian packages the build and the tests need; installed once if missing.
PACKAGES := cmake g++ make libncurses-dev libgtest-dev tmux strace clang-format git

.PHONY: all run test bench fuzz lint deps clean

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
	@# P prints to run/printer.txt unless LPT1 says otherwise.
	@cd run && LPT1="$${LPT1-printer.txt}" ../$(BUILD)/filamentarium

test: deps
	@cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DFIL_SANITIZE=ON -DFIL_TESTS=ON >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: deps
	@BUILD=$(BUILD) SIZES="$(SIZES)" RUNS="$(RUNS)" bench/run.sh

# `make fuzz` builds the libFuzzer targets with clang and runs each for
# FUZZ_SECONDS on a scratch copy of its seed corpus (the committed seeds are
# only read). A finding stops it and is kept in build-fuzz/findings/. Not part
# of `make test`.
FUZZ_BUILD   := build-fuzz
FUZZ_CXX     ?= clang++-14
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := record_reader line_editor screen

fuzz: deps
	@$(MAKE) --no-print-directory deps PACKAGES="clang-14 libclang-rt-14-dev"
	@cmake -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@mkdir -p $(FUZZ_BUILD)/findings
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	  if ! $(FUZZ_BUILD)/$${t}_fuzz $(FUZZ_BUILD)/corpus/$$t tests/fuzz/corpus/$$t \
	      -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	      -artifact_prefix=$(FUZZ_BUILD)/findings/$$t- >$(FUZZ_BUILD)/$$t.log 2>&1; then \
	    tail -n 40 $(FUZZ_BUILD)/$$t.log; \
	    echo "fuzz: $$t FAILED; the input is in $(FUZZ_BUILD)/findings/, the log in $(FUZZ_BUILD)/$$t.log"; \
	    exit 1; \
	  fi; \
	  grep -E '^stat::number_of_executed_units' $(FUZZ_BUILD)/$$t.log | sed 's/^stat::/  /'; \
	done

# `make install` puts the program, its manual page, the sample cross-reference
# and the documents under $(DESTDIR)$(PREFIX); `make uninstall` takes them away.
PREFIX  ?= /usr/local
BINDIR  := $(DESTDIR)$(PREFIX)/bin
MAN1DIR := $(DESTDIR)$(PREFIX)/share/man/man1
DATADIR := $(DESTDIR)$(PREFIX)/share/filamentarium
DOCDIR  := $(DESTDIR)$(PREFIX)/share/doc/filamentarium

.PHONY: install uninstall

install: all
	install -d $(BINDIR) $(MAN1DIR) $(DATADIR) $(DOCDIR)
	install -m 755 $(BUILD)/filamentarium $(BINDIR)/filamentarium
	sed 's|/usr/local/share/filamentarium|$(PREFIX)/share/filamentarium|g' docs/filamentarium.1 \
	  > $(MAN1DIR)/filamentarium.1 && chmod 644 $(MAN1DIR)/filamentarium.1
	install -m 644 data/tube.dat $(DATADIR)/tube.dat
	install -m 644 README.md LICENSE $(DOCDIR)/

uninstall:
	rm -f $(BINDIR)/filamentarium $(MAN1DIR)/filamentarium.1 $(DATADIR)/tube.dat \
	  $(DOCDIR)/README.md $(DOCDIR)/LICENSE
	-rmdir $(DATADIR) $(DOCDIR) 2>/dev/null

lint:
	@git ls-files '*.cpp' '*.h' | grep -v '^tests/fuzz/compat/' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD)

FORCE:
