#!/bin/sh
# Makes sure the Debian packages that building and testing PixGrid need are
# installed: as root it installs what is missing, otherwise it prints the
# line to run. Extra package names may be given as arguments.
packages="cmake make g++ tcl-dev tk-dev libgtest-dev xvfb libtk-img tcllib $*"
missing=""
for pkg in $packages; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $pkg"
    fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq $missing >/dev/null || exit 1
else
    echo "missing packages; install them with:"
    echo "    sudo apt-get install -y$missing"
    exit 1
fi
