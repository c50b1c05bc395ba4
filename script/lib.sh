# Shared by script/run and script/test: what the project needs on a Debian
# machine, and how its three builds are made.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

REQUIRED_PACKAGES=(
  cmake ninja-build g++ libgtest-dev python3 python3-yaml
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
  wine64 msitools gcab xvfb xauth fonts-ipafont-gothic imagemagick
  clang-14 libclang-rt-14-dev
  osslsigncode openssl nsis
  ansible ansible-lint python3-jsonschema
  xdotool
)

# Installs whatever of the required packages is missing (root, or sudo).
ensure_packages() {
  local missing=()
  for p in "${REQUIRED_PACKAGES[@]}"; do
    # Compared whole: "| grep -q" may leave before dpkg-query has written it all.
    [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" == *"install ok installed"* ]] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

# Configures (once) and builds one preset.
build_preset() {
  local preset="$1"
  configure_preset "$preset"
  # Presets are read from the current folder: build from the top, wherever called.
  (cd "$ROOT" && cmake --build --preset "$preset" -j "$(nproc)")
}

# Configures one preset unless it is already. A build folder whose toolchain
# file is gone (one from before the toolchain files became one) starts afresh.
configure_preset() {
  local preset="$1" dir="$ROOT/build/$1" toolchain=""
  if [ -f "$dir/CMakeCache.txt" ]; then
    toolchain="$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$dir/CMakeCache.txt")"
  fi
  if [ -n "$toolchain" ] && [ ! -f "$toolchain" ]; then
    (cd "$ROOT" && cmake --preset "$preset" --fresh >/dev/null)
  elif [ ! -f "$dir/build.ninja" ]; then
    (cd "$ROOT" && cmake --preset "$preset" >/dev/null)
  fi
}

WINE64=/usr/lib/wine/wine64
export WINEDEBUG=-all
