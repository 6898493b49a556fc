#!/usr/bin/env bash
# Installs what is missing, builds Twindle (Release) and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target twindle -j"$(nproc)"
exec ./build/app/twindle "$@"
