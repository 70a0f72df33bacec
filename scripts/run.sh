#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts a program from
# its program folder. Usage: scripts/run.sh [payment_order_filler|invoice_filler] [args...]
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-payment_order_filler}
shift || true

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exec "build/release/program/$program" "$@"
