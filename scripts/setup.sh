#!/bin/sh
# Makes sure the Debian packages that building and testing PixGrid need are
# installed: as root it installs what is missing, otherwise it prints the
# line to run. Extra package names may be given as arguments.
# The library needs the first line; pixgrid-resize the codec libraries of
# the second (libgs-common: a standard CMYK profile); the tests the third.
packages="cmake make g++ pkg-config tcl-dev tk-dev
    libjpeg62-turbo-dev libpng-dev libtiff-dev libwebp-dev libgif-dev libexif-dev
    liblcms2-dev libstb-dev libimagequant-dev libgs-common icc-profiles-free
    libgtest-dev xvfb libtk-img tcllib $*"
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
