# Set-up commands:
#   make demo   create .venv (Python 3.12), build and install the module, run examples/demo.py
#   make test   the same set-up plus the test dependencies, then the whole test suite
#
# The module is installed with `pip install .`, the path users take. Build
# dependencies are pinned in requirements-build.txt (the same pins as
# pyproject.toml) and installed into .venv once, so rebuilds are incremental
# (build/<wheel tag> is kept between runs).
#
# Compiler warnings are errors in every build made through this Makefile
# (CMake option ZERIN_WERROR, off for a plain `pip install .`); with a compiler
# that warns where ours does not, `make demo ZERIN_WERROR=OFF` still builds.

SHELL := /bin/bash
VENV := .venv
PY := $(VENV)/bin/python
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(shell nproc 2>/dev/null || echo 2)
ZERIN_WERROR ?= ON

# First interpreter found that really is CPython 3.12 (pyenv shims answer
# "command not found" unless a version is selected, so also try pyenv's tree).
PYTHON312 ?= $(shell for p in python3.12 $$HOME/.pyenv/versions/3.12*/bin/python3.12 /usr/local/bin/python3.12 /usr/bin/python3.12; do \
	if $$p -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' >/dev/null 2>&1; then command -v $$p || echo $$p; break; fi; done)

.PHONY: demo test install venv test-deps bench clean

$(VENV)/.created:
	@test -n "$(PYTHON312)" || { echo "Python 3.12 not found (set PYTHON312=/path/to/python3.12)"; exit 1; }
	$(PYTHON312) -m venv $(VENV)
	$(PY) -m pip install --quiet --upgrade pip
	touch $@

$(VENV)/.build-deps: requirements-build.txt $(VENV)/.created
	$(PY) -m pip install --quiet -r requirements-build.txt
	touch $@

$(VENV)/.demo-deps: requirements-demo.txt $(VENV)/.created
	$(PY) -m pip install --quiet -r requirements-demo.txt
	touch $@

$(VENV)/.test-deps: requirements-test.txt requirements-demo.txt $(VENV)/.created
	$(PY) -m pip install --quiet -r requirements-test.txt -r requirements-demo.txt
	touch $@

venv: $(VENV)/.build-deps

install: $(VENV)/.build-deps
	$(PY) -m pip install --no-build-isolation --no-deps --quiet -C cmake.define.ZERIN_WERROR=$(ZERIN_WERROR) .

test-deps: $(VENV)/.test-deps

demo: install $(VENV)/.demo-deps
	$(PY) examples/demo.py $(ARGS)

test: install test-deps
	$(PY) -m pytest -q

bench: install test-deps
	for b in benchmarks/bench_*.py; do echo "== $$b"; $(PY) $$b || exit 1; done

clean:
	rm -rf build $(VENV)
