#!/usr/bin/env bash
# Installs the Debian packages the build needs, or says the one line that would.
# Usage: scripts/deps.sh [--programs] [extra packages...]
#   --programs   only what building and running the programs needs (./run); without it the
#                tests' and benchmarks' packages too (./test, CI)
# apt-get's own output goes to build/deps.log; the terminal gets one line per step.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

tests=true
if [ "${1:-}" = --programs ]; then tests=false; shift; fi

packages=(
  # file: cpack's Debian generator reads the programs' library needs with it
  build-essential cmake ninja-build pkg-config git file
  qt6-base-dev qt6-charts-dev libgl-dev
  libsndfile1-dev libsamplerate0-dev libpng-dev
  portaudio19-dev
  libmicrohttpd-dev
  libhdf5-dev
  libsoapysdr-dev
  # the station's upload to the network over SFTP
  libssh-dev
  fonts-dejavu-core
  "$@"
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
  # the Digital RF tests read what is written through h5py
  python3-h5py
  locales
  pulseaudio pulseaudio-utils libasound2-plugins
  soapysdr-module-audio libliquid-dev
  # the upload tests run a real OpenSSH server on 127.0.0.1 (and ssh-keygen for its keys)
  openssh-server openssh-client
  # ./run --headless is tried under a real X server
  xvfb xauth
  # the web page's browser test: Debian's Chromium driven by Selenium; its setuid sandbox
  # for a user who may not make user namespaces (in a chroot or container Chromium starts
  # only with it, unless as root)
  chromium chromium-driver chromium-sandbox python3-selenium
  # systemd-analyze rates the service unit's confinement
  systemd
  # the station's midnight test runs capture with its calendar clock set ahead
  faketime
)
if $tests; then packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  apt_get=(sudo apt-get)
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run this, then try again:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

mkdir -p "$repo/build"
log="$repo/build/deps.log"
: > "$log"
noun=packages; [ ${#missing[@]} -eq 1 ] && noun=package
echo "Installing ${#missing[@]} missing $noun with apt-get (its output: $log)"
export DEBIAN_FRONTEND=noninteractive
# A failed update leaves the old package lists, which may still do.
echo "  updating the package lists"
if ! "${apt_get[@]}" update >>"$log" 2>&1; then
  echo "  (the update failed; trying with the lists there are)"
fi
echo "  installing ${missing[*]}"
if ! "${apt_get[@]}" install -y "${missing[@]}" >>"$log" 2>&1; then
  echo "apt-get install failed. Its last lines:" >&2
  tail -n 5 "$log" | sed 's/^/  /' >&2
  echo "The whole output is in $log" >&2
  exit 1
fi
echo "  done"
