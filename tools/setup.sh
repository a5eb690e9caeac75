#!/usr/bin/env bash
# Installs what the build needs (Debian packages) when it is missing, then
# configures and builds everything into build/. clang and its sanitizer and
# libFuzzer runtimes are for the checked builds of tools/test.sh; PostgreSQL
# and HAProxy for the tests of several servers over one database.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-packages.sh build-essential cmake pkg-config libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev \
  libsdl2-mixer-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev \
  libsqlite3-dev libsodium-dev libssl-dev openssl prometheus-cpp-dev fonts-dejavu-core clang-14 libclang-rt-14-dev \
  postgresql libpq-dev haproxy

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
