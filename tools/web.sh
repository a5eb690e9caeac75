#!/usr/bin/env bash
# Builds the browser game into build-web/ (index.html, .js, .wasm, .data, and
# the manifest, icons and service worker that make it an app) with Debian's
# emscripten, then starts the local server with its web port and
# prints the address to open. With --build it only builds.
#
# SDL2, freetype, SDL2_ttf, SDL2_image and SDL2_mixer are built for the
# browser from Debian's source packages, once: they are kept in
# $QM_WEB_LIBS (~/.cache/quipmoor-web/<emscripten version> by default), so
# that the next build takes seconds. emscripten's own SDL ports would
# download, and its cache is frozen.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
only_build=0
[ "${1:-}" = "--build" ] && only_build=1

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

# The native build first: the server, and the pictures and sounds it draws.
bash tools/setup.sh

# oggenc, fontTools, optipng and pngquant make the page's lighter resources (stage_resources.sh).
# brotli makes the copies sent to browsers that take br.
bash tools/install-packages.sh emscripten dpkg-dev node-acorn vorbis-tools python3-fonttools optipng pngquant brotli

# emscripten's optimiser needs Debian's acorn.
export NODE_PATH=/usr/share/nodejs
emversion="$(emcc --version | sed -n '1s/.*) \([0-9.]*\).*/\1/p')"  # sed reads it all: head would break emcc's pipe
libs="${QM_WEB_LIBS:-$HOME/.cache/quipmoor-web/emscripten-$emversion}"
prefix="$libs/prefix"
sources="libsdl2 freetype libsdl2-ttf libsdl2-image libsdl2-mixer"

# Each library is configured once and built into $prefix; its stamp records
# the source version and the options, so an updated source package or a
# change of options here is built again.
build_lib() {  # package, cmake options...
  local package="$1"; shift
  local dir
  dir="$(find "$libs/src" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -1)"
  local stamp="$libs/built-$(basename "$dir")-$(echo "$*" | md5sum | cut -c1-8)"
  [ -f "$stamp" ] && return 0
  echo "building $(basename "$dir") for the browser"
  rm -rf "$libs/build/$package"
  emcmake cmake -S "$dir" -B "$libs/build/$package" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib "$@" \
    >"$libs/build-$package.log" 2>&1 || { tail -30 "$libs/build-$package.log"; exit 1; }
  cmake --build "$libs/build/$package" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >>"$libs/build-$package.log" 2>&1 \
    || { tail -30 "$libs/build-$package.log"; exit 1; }
  cmake --install "$libs/build/$package" >>"$libs/build-$package.log" 2>&1
  touch "$stamp"
}

have_sources=1
for s in $sources; do
  ls -d "$libs/src/$s-"[0-9]* >/dev/null 2>&1 || have_sources=0
done
if [ "$have_sources" = 0 ]; then
  # apt-get source needs a deb-src line; Debian's images ship none.
  if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "adding Debian's source packages to apt"
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$codename" | $sudo_cmd tee /etc/apt/sources.list.d/quipmoor-src.sources >/dev/null
  fi
  $sudo_cmd apt-get update -qq
  mkdir -p "$libs/src"
  (cd "$libs/src" && apt-get source -qq $sources 2>&1 | grep -v "^W: Download is performed unsandboxed" || true)
fi

build_lib libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
build_lib freetype -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
sdl_config=(-DSDL2_DIR="$prefix/lib/cmake/SDL2")
build_lib libsdl2-ttf "${sdl_config[@]}" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF \
  -DSDL2TTF_SAMPLES=OFF -DFREETYPE_LIBRARY="$prefix/lib/libfreetype.a" \
  -DFREETYPE_INCLUDE_DIRS="$prefix/include/freetype2"
# PNG through the bundled stb_image and miniz: no libpng, no zlib.
build_lib libsdl2-image "${sdl_config[@]}" -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_SAMPLES=OFF \
  -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_JPG=OFF -DSDL2IMAGE_TIF=OFF \
  -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_SVG=OFF
# The page's sounds are Ogg Vorbis (a tenth of the WAV files' bytes), read by
# the stb_vorbis decoder that SDL2_mixer carries: no libvorbis.
build_lib libsdl2-mixer "${sdl_config[@]}" -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF \
  -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF \
  -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_CMD=OFF

mkdir -p build-web
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=MinSizeRel -DQM_WEB_PREFIX="$prefix" \
  -DQM_NATIVE_RESOURCES="$root/build/resources" >build-web/configure.log 2>&1 || { tail -30 build-web/configure.log; exit 1; }
cmake --build build-web -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# Pre-compressed copies, which the server hands to browsers that take br
# (a quarter smaller) or gzip. Each copy has its file's time (brotli's own
# drops the fraction of a second, which would make the copy look stale to the
# server), so a copy as old as its file is current.
current() { [ -e "$2" ] && ! [ "$1" -nt "$2" ]; }
for f in build-web/index.html build-web/index.js build-web/index.wasm build-web/index.data \
  build-web/words.js build-web/words.data; do
  current "$f" "$f.gz" || gzip -9 -k -f "$f"
  current "$f" "$f.br" || { brotli -q 11 -k -f "$f" && touch -r "$f" "$f.br"; }
done
echo "built the browser game in build-web/"
[ "$only_build" = 1 ] && exit 0

data="${QUIPMOOR_DATA:-$HOME/.local/share/quipmoor-server}"
port="${QUIPMOOR_WEB_PORT:-8080}"
mkdir -p "$data"
echo "open http://127.0.0.1:$port/"
exec ./build/server/quipmoor-server --data "$data" --web-port "$port" --web-root build-web
