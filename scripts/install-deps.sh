#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl ca-certificates libcurl4-openssl-dev zlib1g-dev
  libexpected-dev nlohmann-json3-dev libfmt-dev libboost-dev
  libexpat1-dev libre2-dev
  python3 python3-aiosmtpd
  libssh-dev python3-pyftpdlib python3-openssl vsftpd openssh-server openssh-client
  libpam-wrapper curl
  hyperfine time
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql postgresql
  dpkg-dev file lintian man-db
  qt6-base-dev qt6-svg-dev
  xvfb xauth xdotool imagemagick
  chromium chromium-driver fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The AS2 tests' partner runs on node with libas2 from the npm registry,
# at the versions of its lock file.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends nodejs npm
fi
peer="$(dirname "$0")/../tests/as2/peer"
if [ ! -d "$peer/node_modules/libas2" ]; then
  (cd "$peer" && npm ci --no-audit --no-fund --loglevel=error)
fi
