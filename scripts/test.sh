#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer builds and runs
# every test of both. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --with-test-tools

# The end-to-end tests type Cyrillic through xdotool and read LibreOffice's text
# output, both of which follow the locale: make sure it is a UTF-8 one.
if [[ "$(locale charmap 2>/dev/null)" != "UTF-8" ]]; then
  export LC_ALL=C.UTF-8
fi

# GUI and end-to-end tests need an X display; start a private one when there is none.
xvfb_pid=""
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 90 120); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
      # -noreset: without it the server resets whenever its last client goes,
      # and a test program connecting at that moment is refused.
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
      break
    fi
  done
fi

jobs=$(nproc)
for preset in release asan; do
  echo "=== $preset build ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests ==="
  ctest --preset "$preset" -j "$jobs"
done

# Every parser of outside input, fuzzed briefly on its corpus plus new inputs.
echo "=== fuzzing ==="
scripts/fuzz.sh 30
