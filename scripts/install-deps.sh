#!/usr/bin/env bash
# Installs the Debian packages the build, the programs, the Debian package and
# the tests need.
# Does nothing when all of them are present; uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libcairo2-dev libpango1.0-dev libfontconfig-dev libjpeg-dev zlib1g-dev libcups2-dev
  fonts-dejavu-core fonts-liberation fonts-crosextra-carlito fonts-crosextra-caladea fonts-opensymbol
  xvfb xauth xdotool x11-utils x11-xserver-utils
  dpkg-dev file
)
# The reference renderer and PDF tools, a private print scheduler, a window
# manager, screenshots, libFuzzer, ACL and extended-attribute tools, and what
# checking the Debian package needs.
if [[ "${1:-}" == "--with-test-tools" ]]; then
  packages+=(libreoffice-writer-nogui poppler-utils cups cups-client cups-bsd openbox imagemagick
    clang-14 libclang-rt-14-dev acl attr fakeroot lintian locales)
fi

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)

# The core's conversion tests also run under a Russian locale, whose decimal
# point is a comma.
generate_test_locale() {
  [[ "${1:-}" == "--with-test-tools" ]] || return 0
  locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8' && return 0
  echo "Generating the locale ru_RU.UTF-8"
  "${sudo[@]}" localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
  generate_test_locale "$@"
  exit 0
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
generate_test_locale "$@"
