#!/usr/bin/env bash
# Cross-builds Vessa for 64-bit Windows: installs the mingw-w64 toolchain and Wine,
# builds the libraries from Debian's source packages into build/windows-deps (once;
# a library already there is skipped; see below for where that folder lives), then vessa.exe and the test programs into
# build/windows, and packs build/windows/vessa-windows.zip and the installer
# build/windows/vessa-setup-<version>.exe.
# VESSA_JOBS caps the parallel jobs; VESSA_WINDOWS_BUILD_TYPE picks the build type
# (Release by default); CCACHE_DISABLE builds without ccache; the arguments go to
# CMake.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${VESSA_JOBS:-$(nproc)}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

# The libraries depend only on the recipe below (this script up to the end of the
# libraries) and the toolchain file, so they are kept outside the tree under a hash
# of both (VESSA_WINDOWS_CACHE, by default ~/.cache/vessa), where a fresh clone finds
# them; build/windows-deps points there. A tree with a build/windows-deps folder of
# its own keeps using it.
recipe="$(sed '/^# End of the libraries\.$/q' "$0"; cat "$toolchain")"
deps="$root/build/windows-deps"
if [ ! -d "$deps" ] || [ -L "$deps" ]; then
    cache="${VESSA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vessa}"
    mkdir -p "$cache" "$root/build"
    deps="$cache/windows-deps-$(printf '%s' "$recipe" | sha256sum | cut -c1-16)"
    mkdir -p "$deps"
    ln -sfn "$deps" "$root/build/windows-deps"
fi
sources="$deps/src"
out="$root/build/windows"

# Every Wine call of the build (CMake's configure checks, the test programs'
# discovery) and of the tests uses a prefix in the tree, never ~/.wine: no Mono or
# Gecko prompts, no menu entries or icons written to the home folder, and Wine's
# complaints kept out of the logs. The prefix is made once, before anything runs
# in it. (No wineserver is kept running for the build: the Wine services a program
# starts would hold its output open, and CMake waits for the end of that output.)
export WINEPREFIX="${WINEPREFIX:-$out/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
type="${VESSA_WINDOWS_BUILD_TYPE:-Release}"

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi

# The native build's packages (JUCE, the fonts' tools, cmake, ninja) and the cross ones.
"$root/tools/install-deps.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    libz-mingw-w64-dev wine wine64 dpkg-dev nsis autoconf automake libtool

# apt-get source needs a deb-src line for the Debian release this machine runs.
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
    echo "Adicionando as fontes do Debian (deb-src) para apt-get source"
    . /etc/os-release
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$VERSION_CODENAME" "$VERSION_CODENAME" | "${as_root[@]}" tee /etc/apt/sources.list.d/vessa-deb-src.sources >/dev/null
    "${as_root[@]}" apt-get update -qq
fi

mkdir -p "$deps" "$sources" "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 || true
fi
# One build of the libraries at a time in a folder, whichever tree started it.
exec 9>"$deps/.lock"
flock 9

# Unpacks Debian's source package once and prints the folder it made.
fetch() {
    local package="$1"
    local folder
    folder="$(find "$sources" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n1)"
    if [ -z "$folder" ]; then
        (cd "$sources" && apt-get source -qq "$package" >/dev/null 2>&1) \
            || { echo "apt-get source $package falhou" >&2; exit 1; }
        folder="$(find "$sources" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n1)"
    fi
    echo "$folder"
}

# cmake_dep <stamp name> <source folder> [cmake arguments]: one static library into the prefix.
cmake_dep() {
    local name="$1" src="$2"; shift 2
    if [ -f "$deps/.built-$name" ]; then
        return
    fi
    echo "Compilando $name para Windows"
    rm -rf "$deps/build-$name"
    cmake -S "$src" -B "$deps/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVESSA_WINDOWS_DEPS="$deps" \
        -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_PREFIX_PATH="$deps" \
        -DCMAKE_C_FLAGS="-ffile-prefix-map=$deps=/vessa-deps" -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$deps=/vessa-deps" \
        -DBUILD_SHARED_LIBS=OFF "$@" >"$deps/build-$name.log" 2>&1 \
        || { tail -n 30 "$deps/build-$name.log"; exit 1; }
    cmake --build "$deps/build-$name" --parallel "$jobs" >>"$deps/build-$name.log" 2>&1 \
        && cmake --install "$deps/build-$name" >>"$deps/build-$name.log" 2>&1 \
        || { tail -n 30 "$deps/build-$name.log"; exit 1; }
    touch "$deps/.built-$name"
}

# zlib: Debian's mingw build (libz-mingw-w64-dev), already in the mingw sysroot;
# its static library, so that nothing links against zlib1.dll.
zlib=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include)

# The sources first, one at a time; then the libraries side by side, as none needs
# another and most of their time is CMake's configure checks, one after the other.
png_src="$(fetch libpng1.6)"
freetype_src="$(fetch freetype)"
jpeg_src="$(fetch libjpeg-turbo)"
curl_src="$(fetch curl)"
archive_src="$(fetch libarchive)"
sodium_src="$(fetch libsodium)"
serd_src="$(fetch serd)"
building=()

# libsodium: Ed25519 for the signed store metadata, the same library as on Linux.
# It builds with autotools, so not through cmake_dep.
sodium_dep() {
    if [ -f "$deps/.built-libsodium" ]; then
        return
    fi
    echo "Compilando libsodium para Windows"
    rm -rf "$deps/build-libsodium"
    mkdir -p "$deps/build-libsodium"
    # Debian's source package carries no generated configure script.
    if [ ! -x "$sodium_src/configure" ]; then
        (cd "$sodium_src" && ./autogen.sh -s) >"$deps/build-libsodium.log" 2>&1 \
            || { tail -n 30 "$deps/build-libsodium.log"; exit 1; }
    fi
    (cd "$deps/build-libsodium" \
        && "$sodium_src/configure" --host=x86_64-w64-mingw32 --prefix="$deps" --disable-shared --enable-static \
            CC=x86_64-w64-mingw32-gcc-posix CFLAGS="-O2" \
        && make -j"$jobs" && make install) >>"$deps/build-libsodium.log" 2>&1 \
        || { tail -n 30 "$deps/build-libsodium.log"; exit 1; }
    touch "$deps/.built-libsodium"
}
sodium_dep &
building+=($!)

# serd: the Turtle reader for the LV2 bundles' data, as on Linux. Its own build is
# meson; it is a few C files with no configuration, so they are compiled directly.
serd_dep() {
    if [ -f "$deps/.built-serd" ]; then
        return
    fi
    echo "Compilando serd para Windows"
    rm -rf "$deps/build-serd"
    mkdir -p "$deps/build-serd" "$deps/include/serd" "$deps/lib"
    (
        set -e
        for source in base64 byte_source env n3 node reader string system uri writer; do
            x86_64-w64-mingw32-gcc-posix -O2 -std=c99 -DSERD_STATIC -DSERD_INTERNAL -I"$serd_src/include" -I"$serd_src/src" \
                -ffile-prefix-map="$deps"=/vessa-deps -c "$serd_src/src/$source.c" -o "$deps/build-serd/$source.o"
        done
        rm -f "$deps/lib/libserd-0.a"
        x86_64-w64-mingw32-ar rcsD "$deps/lib/libserd-0.a" "$deps/build-serd"/*.o
        cp "$serd_src/include/serd/serd.h" "$deps/include/serd/serd.h"
    ) >"$deps/build-serd.log" 2>&1 || { tail -n 30 "$deps/build-serd.log"; exit 1; }
    touch "$deps/.built-serd"
}
serd_dep &
building+=($!)

cmake_dep libpng "$png_src" "${zlib[@]}" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF &
building+=($!)

# FreeType reads which characters the embedded fonts cover; it takes the same zlib.
cmake_dep freetype "$freetype_src" "${zlib[@]}" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON &
building+=($!)

cmake_dep libjpeg "$jpeg_src" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF &
building+=($!)

# libcurl on Schannel: the system's certificate store, no OpenSSL.
cmake_dep curl "$curl_src" "${zlib[@]}" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
    -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_UNICODE=ON -DCURL_DISABLE_LDAP=ON &
building+=($!)

# ZLIB_DLL is checked by running a program, which would find the import library.
cmake_dep libarchive "$archive_src" "${zlib[@]}" -DZLIB_WINAPI=OFF -DZLIB_DLL=OFF -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF \
    -DENABLE_CAT=OFF -DENABLE_UNZIP=OFF -DENABLE_OPENSSL=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF \
    -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF -DENABLE_BZip2=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_ICONV=OFF -DENABLE_CNG=ON -DENABLE_WERROR=OFF &
building+=($!)

# GoogleTest from the sources Debian's googletest package installs.
cmake_dep googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF &
building+=($!)

failed=0
for job in "${building[@]}"; do
    wait "$job" || failed=1
done
[ "$failed" = 0 ] || { echo "a Windows library failed to build (logs in $deps)" >&2; exit 1; }

# JUCE's JPEG loader includes jpegint.h and needs the boolean typedef whatever the
# compiler says about windows.h.
if [ ! -f "$deps/include/jpegint.h" ]; then
    cp "$jpeg_src/jpegint.h" "$deps/include/"
fi
if grep -q '^#ifndef __RPCNDR_H__' "$deps/include/jconfig.h"; then
    sed -i 's|^#ifndef __RPCNDR_H__.*$|#if 1  /* always: JUCE includes jpeglib.h after windows.h */|' "$deps/include/jconfig.h"
fi

# The licences of what vessa.exe links statically, for the zip.
mkdir -p "$deps/licences"
licence() {
    if [ -f "$2" ]; then
        cp "$2" "$deps/licences/$1.txt"
    fi
}
licence curl "$curl_src/COPYING"
licence libarchive "$archive_src/COPYING"
licence libsodium "$sodium_src/LICENSE"
licence serd "$serd_src/COPYING"
licence libpng "$png_src/LICENSE"
licence libjpeg-turbo "$jpeg_src/LICENSE.md"
licence freetype "$freetype_src/docs/FTL.TXT"
licence zlib /usr/share/doc/libz-mingw-w64-dev/copyright
licence juce /usr/share/doc/juce-modules-source/copyright
licence mingw-w64 /usr/share/doc/mingw-w64-common/copyright
licence gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright

flock -u 9
# End of the libraries.

if [ -n "${VESSA_WINDOWS_DEPS_ONLY:-}" ]; then
    exit 0
fi

# The same commit builds the same exe, zip and setup (see cmake/Windows.cmake for
# the rest). The times in the zip are the commit's (or SOURCE_DATE_EPOCH's). What
# is made from the sources (the compilers' __DATE__, the fonts' "modified" time)
# gets one fixed date instead: with the commit's, whatever the next commit did not
# make again would keep the date of an older one.
commit_time="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}"
export SOURCE_DATE_EPOCH=0

launcher=()
if [ -z "${CCACHE_DISABLE:-}" ] && command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
    # No time_macros sloppiness: ccache then hashes SOURCE_DATE_EPOCH for the few
    # files that use __DATE__.
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# A build folder configured against libraries of another recipe keeps their paths in its
# cache (a library found there is not looked for again): it starts afresh.
if [ -f "$out/CMakeCache.txt" ] && ! grep -qxF "VESSA_WINDOWS_DEPS:UNINITIALIZED=$deps" "$out/CMakeCache.txt" \
    && ! grep -qxF "VESSA_WINDOWS_DEPS:PATH=$deps" "$out/CMakeCache.txt"; then
    rm -f "$out/CMakeCache.txt"
fi

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVESSA_WINDOWS_DEPS="$deps" -DCMAKE_PREFIX_PATH="$deps" -DVESSA_PACKAGE_TIME="$commit_time" \
    "${launcher[@]}" "$@" >/dev/null
cmake --build "$out" --parallel "$jobs"
cmake --build "$out" --target vessa_windows_zip vessa_windows_setup
