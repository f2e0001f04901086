#!/bin/sh
# Installs Debian packages that the build or a tool was found to lack.
#
#   tools/install_packages.sh PACKAGE WHAT     one package and what it gives
#   tools/install_packages.sh < LIST           lines of "PACKAGE WHAT"
#
# Uses apt-get, through sudo unless run as root. Where there is no apt-get it
# installs nothing and fails with one message that names what is missing.
set -eu
if [ $# -gt 0 ]; then
  list="$1 $2"
else
  list=$(cat)
fi
packages=$(printf '%s\n' "$list" | cut -d' ' -f1 | tr '\n' ' ' | sed 's/ $//')
pieces=$(printf '%s\n' "$list" | cut -d' ' -f2- | sed 's/$/,/' | tr '\n' ' ' | sed 's/, $//')
if ! command -v apt-get >/dev/null 2>&1; then
  echo "filamentarium: missing $pieces; there is no apt-get to install it: install it" \
       "(Debian: $packages) and run make again" >&2
  exit 1
fi
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
echo "Installing $packages ($pieces)"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $packages >/dev/null
