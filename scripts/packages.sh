# Installs the Debian packages named in its arguments that are not installed yet.
# Sourced by scripts/run and scripts/test.
install_missing() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev zlib1g-dev
    libcurl4-openssl-dev libnghttp2-dev pkgconf libbrotli-dev libzstd-dev fonts-dejavu-core
    help2man)
# What `cpack -G DEB` needs to make the Debian package and read its dependencies.
PACKAGE_PACKAGES=(dpkg-dev file)
TEST_PACKAGES=(xvfb xauth x11-utils xdotool imagemagick nginx-light openssl curl ripgrep
    desktop-file-utils appstream clang-format mount e2fsprogs
    dbus-daemon dbus-bin at-spi2-core python3-pyatspi)
FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)
