#!/usr/bin/env bash
# Puts a Qt for Windows (x86-64, MinGW-w64) where the windows preset looks for it,
# BUILD_DIR/qt-mingw/install:
#   scripts/qt-mingw.sh [BUILD_DIR]          (default: build/windows)
# It unpacks the prepared archive qt6.4.2-mingw64.tar.xz when one is at hand
# (LUMIVANE_QT_MINGW_ARCHIVE, or shared/qt-mingw/ beside the checkout). Otherwise it builds the
# same Qt once from Debian's source package of the host's Qt, with Debian's MinGW-w64, into a
# cache folder (LUMIVANE_QT_MINGW_CACHE, default ~/.cache/lumivane/qt6.4.2-mingw64; about 12
# minutes on 8 cores) and links it there. Nothing is written into the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/windows}
target=$build/qt-mingw
qt_config=install/lib/cmake/Qt6/Qt6Config.cmake
[ -f "$target/$qt_config" ] && exit 0

archive=${LUMIVANE_QT_MINGW_ARCHIVE:-}
if [ -z "$archive" ]; then
  # Beside a clone, or beside the main checkout of a worktree.
  common=$(git rev-parse --path-format=absolute --git-common-dir 2>/dev/null || echo "$PWD/.git")
  for folder in "$PWD/../shared/qt-mingw" "$common/../../shared/qt-mingw"; do
    if [ -f "$folder/qt6.4.2-mingw64.tar.xz" ]; then
      archive=$folder/qt6.4.2-mingw64.tar.xz
      break
    fi
  done
fi

if [ -n "$archive" ]; then
  echo "Unpacking $archive into $target"
  rm -rf "$target.partial"
  mkdir -p "$target.partial"
  tar -xJf "$archive" -C "$target.partial"
  rm -rf "$target"
  mv "$target.partial" "$target"
  exit 0
fi

cache=${LUMIVANE_QT_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumivane/qt6.4.2-mingw64}
if [ ! -f "$cache/$qt_config" ]; then
  echo "No prepared Qt for MinGW: building it from Debian's sources into $cache (once)"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  # apt-get source needs deb-src entries for the archive the host's packages come from.
  if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $sudo_cmd tee /etc/apt/sources.list.d/lumivane-deb-src.sources >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
      grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        $sudo_cmd tee /etc/apt/sources.list.d/lumivane-deb-src.list >/dev/null
    fi
    $sudo_cmd apt-get update -qq
  fi
  # The same version as the host's Qt, whose tools (moc, rcc, uic) the cross build runs.
  version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
  src=$cache/src
  rm -rf "$src"
  mkdir -p "$src"
  (cd "$src" && apt-get source --download-only "qt6-base=$version")
  # The original tarball only, without Debian's patches.
  tar -xJf "$src"/qt6-base_*.orig.tar.xz -C "$src"
  cat >"$src/mingw-toolchain.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
  # tabletevent: Debian's +dfsg source drops the wintab headers the Windows plugins include;
  # system_zlib: no zlib1.dll to carry along.
  (
    cd "$src"
    cmake -G Ninja qtbase-everywhere-src-6.4.2 \
      -DCMAKE_TOOLCHAIN_FILE="$src/mingw-toolchain.cmake" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH)"/cmake \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX="$cache/install" \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DINPUT_opengl=desktop \
      -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF \
      -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF \
      -DFEATURE_system_zlib=OFF
    ninja -j "${LUMIVANE_QT_JOBS:-$(nproc)}"
    ninja install
  )
  rm -rf "$src"
fi
mkdir -p "$(dirname "$target")"
rm -rf "$target"
ln -s "$cache" "$target"
