#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need, and the npm
# packages of the browser test (tests/browser, from its package-lock.json).
# Idempotent: it only calls apt-get when a package is missing, and npm when the lock changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Each one is used: the tool chain (clang-14 and its sanitizer runtime for the sanitizer build),
# the openssl command and python3 (scripts/local-config.sh, the tests' independent checks),
# ca-certificates (the system's trust store, which the HTTP client uses when no CA file is
# configured), the libraries that CMake finds, GoogleTest (the test programs link gtest and
# gmock) and Google Benchmark, and Chromium with a font to draw the page's text for the browser
# test.
packages=(
  build-essential clang-14 libclang-rt-14-dev cmake ninja-build pkg-config openssl ca-certificates python3
  libssl-dev libcurl4-openssl-dev libsqlite3-dev nlohmann-json3-dev libsimdjson-dev libpugixml-dev
  libzxing-dev libcpp-httplib-dev libboost-dev libicu-dev libqrencode-dev libstb-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  chromium fonts-dejavu-core fonts-noto-color-emoji
)
# The browser test runs on Node.js; a machine that has it already keeps its own.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser test drives Debian's Chromium through Playwright's core, which never downloads a
# browser of its own. npm ci installs exactly what the lock file names.
browser="$root/tests/browser"
stamp="$browser/node_modules/.installed-lock"
if ! cmp -s "$browser/package-lock.json" "$stamp" 2>/dev/null; then
  echo "Installing the browser test's npm packages"
  (cd "$browser" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
  cp "$browser/package-lock.json" "$stamp"
fi
