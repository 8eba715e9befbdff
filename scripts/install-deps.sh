# Sourced by test.sh, run.sh and bench.sh: installs the Debian packages that
# are missing, as root, and does nothing when all are there.
#   install_missing PACKAGE...
install_missing() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# To build the exe: the cross compiler, the resource compiler and Python for
# the icon, readme and archive generators.
BUILD_PACKAGES=(cmake ninja-build g++-mingw-w64-i686 llvm python3)
# To run it on Linux; the Japanese font draws the window's labels (wine-prefix.sh).
RUN_PACKAGES=(wine wine32:i386 xvfb fonts-ipafont-gothic)
# To test it: the native test build and the desktop tests.
TEST_PACKAGES=(g++ libgtest-dev libgmock-dev libbenchmark-dev clang-format clang-tidy xdotool x11-apps python3-pefile)
