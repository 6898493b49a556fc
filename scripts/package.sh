#!/usr/bin/env bash
# Installs what is missing, builds the Release in build/ (the same folder and
# settings as scripts/test.sh) and wraps its programs into the Debian package
# build/twindle_VERSION_ARCH.deb with CPack. Install it with
#   sudo apt install ./build/twindle_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
cd build
cpack
