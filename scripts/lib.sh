# Shared by the scripts: where things are, and installing Debian packages.
# shellcheck shell=bash
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${NORVANE_BUILD_DIR:-$ROOT/build}

# Packages the build needs.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                libgtest-dev libbenchmark-dev librsvg2-bin libsystemd-dev acpica-tools)

log() { printf '%s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

# Installs the named Debian packages that are not installed yet; quiet and
# quick when all are.
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq >&2 || die "apt-get update failed"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2 || die "could not install: ${missing[*]}"
}

# Configures (once) and builds the main build directory: everything, or only
# the targets named.
build_main() {
  need_packages "${BUILD_PACKAGES[@]}"
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2 \
      || die "cmake configure failed"
  fi
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$BUILD" "${targets[@]}" >&2 || die "build failed"
}

# Puts the image-backed libwinio.so first on the library search path, serving
# the raw memory image given, for the commands this shell runs from now on.
use_memory_image() {
  local image=$1 lib=$BUILD/winio/image/libwinio.so
  [ -e "$image" ] || die "no such memory image: $image"
  [ ! -d "$image" ] || die "a directory, not a memory image: $image"
  [ -r "$image" ] || die "cannot read the memory image: $image"
  [ -f "$lib" ] || die "the build did not produce $lib"
  NORVANE_MEMORY_IMAGE=$(realpath -- "$image")
  export NORVANE_MEMORY_IMAGE
  export LD_LIBRARY_PATH=${lib%/*}${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
}

# What Ctrl+C copies from one of the program's message boxes (all have an OK
# button alone): message_box_copy CAPTION TEXT [INFORMATIVE]; a box's
# informative line, when it has one, follows its text.
message_box_copy() {
  local body=$2
  [ -z "${3:-}" ] || body+=$'\n'$3
  printf -- '---------------------------\n%s\n---------------------------\n%s\n---------------------------\nOK\n---------------------------\n' \
    "$1" "$body"
}
