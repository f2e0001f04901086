#!/bin/sh
# Installs Debian packages that the build or a tool was found to lack.
#
#   tools/install_packages.sh PACKAGE WHAT     one package and what it gives
#   tools/install_packages.sh < LIST           lines of "PACKAGE WHAT"
#
# Uses apt-get, through sudo unless run as root. Where there is no apt-get, or
# no sudo for a user who is not root, it installs nothing and fails with one
# message that names what is missing.
set -eu
if [ $# -gt 0 ]; then
  list="$1 $2"
else
  list=$(cat)
fi
packages=$(printf '%s\n' "$list" | cut -d' ' -f1 | tr '\n' ' ' | sed 's/ $//')
pieces=$(printf '%s\n' "$list" | cut -d' ' -f2- | sed 's/$/,/' | tr '\n' ' ' | sed 's/, $//')
cannot() {
  echo "filamentarium: missing $pieces; $1: install it" \
       "(Debian: $packages) and run make again" >&2
  exit 1
}
command -v apt-get >/dev/null 2>&1 || cannot "there is no apt-get to install it"
sudo=""
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null 2>&1 || cannot "installing it needs root, and there is no sudo"
  sudo=sudo
fi
echo "Installing $packages ($pieces)"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $packages >/dev/null
