#!/bin/sh
# install_deps.sh - installs the Debian (or Ubuntu) packages that the build,
# or the build and every test stage, need: only those that are missing, so a
# machine that has them all runs no apt-get at all (and asks for no password).
# Runs apt-get directly as root, else through sudo.
#
# Usage: tests/install_deps.sh [--build] [--dry-run]
#   --build    only what building and running the engine needs (the README's
#              first command); by default also what tests/run_all.sh needs
#              for every stage, so that no stage or test is skipped
#   --dry-run  print what would be installed and simulate it (apt-get -s),
#              changing nothing
#
# What needs what:
#   g++ make cmake libgtest-dev  the build (the tests are part of it)
#   clang llvm                   the faster profile-guided Release build (llvm-profdata)
#   file                         the 32-bit stage's check of its program
#   g++-multilib                 the 32-bit stage (x86-64 machines only)
#   libclang-rt-N-dev            the fuzz stage (libFuzzer of clang N)
#   libgaviotatb-dev gaviotatb zlib1g-dev
#                                the Gaviota stand-in bitbase library; without
#                                it the bitbase tests skip, which fails the run
#   gnuchess gnuchess-book polyglot
#                                real Polyglot books and the tool that dumps them
#   xboard xvfb fairymax         the game under XBoard in the release stage
#   nodejs npm                   the UCI client test and the protocol soak; looked
#                                for as commands, since Node.js may come from
#                                elsewhere (NodeSource, nvm), whose nodejs package
#                                conflicts with Debian's npm
set -eu

group=test
dry=0
for arg in "$@"; do
    case $arg in
    --build) group=build ;;
    --dry-run | -n) dry=1 ;;
    -h | --help)
        sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "install_deps: unknown argument: $arg (usage: $0 [--build] [--dry-run])" >&2
        exit 2
        ;;
    esac
done

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
    echo "install_deps: no apt-get here: install the packages named in $0 by hand" >&2
    exit 1
fi

installed() {  # package: true when it is installed and configured
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

need=""
want() {  # packages...
    for pkg in "$@"; do
        installed "$pkg" || need="$need $pkg"
    done
}

want g++ make cmake libgtest-dev clang llvm
if [ "$group" = test ]; then
    want file libgaviotatb-dev gaviotatb zlib1g-dev gnuchess gnuchess-book polyglot xboard xvfb fairymax
    [ "$(dpkg --print-architecture)" != amd64 ] || want g++-multilib
    # libFuzzer's runtime belongs to one clang version: that of the installed
    # clang, else that of Debian 12's clang (the one installed above).
    clang_major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
    want "libclang-rt-${clang_major:-14}-dev"
    # Node.js: Debian's nodejs and npm when there is no node command; npm from
    # Debian only beside Debian's own node (a NodeSource nodejs package
    # brings npm itself and conflicts with Debian's).
    if ! command -v node >/dev/null 2>&1; then
        need="$need nodejs"
        command -v npm >/dev/null 2>&1 || need="$need npm"
    elif ! command -v npm >/dev/null 2>&1; then
        node_pkg=$(dpkg-query -S "$(readlink -f "$(command -v node)")" 2>/dev/null | sed 's/:.*//')
        if [ "$node_pkg" = nodejs ] && ! dpkg-query -W -f='${Conflicts} ${Provides}' nodejs | grep -qw npm; then
            need="$need npm"
        else
            echo "install_deps: node is installed but npm is not; Debian's npm does not go with this" \
                "Node.js ($(command -v node)): install npm with it (the UCI client test and the soak need npm)" >&2
        fi
    fi
fi

if [ -z "$need" ]; then
    echo "install_deps: every package needed is installed"
    exit 0
fi
echo "install_deps: missing:$need"

if [ "$(id -u)" = 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "install_deps: neither root nor sudo: install these packages as root:$need" >&2
    exit 1
fi

# The package lists may be missing (a fresh container has none) or old:
# update them first. Another apt-get at work holds the lock: wait for it.
apt="env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600"
if [ "$dry" = 1 ]; then
    echo "install_deps: would run:${as_root:+ $as_root} $apt update && \\
        ${as_root:+$as_root }$apt install -y$need"
    # The simulation needs package lists; without them it says which
    # packages it cannot find, which is what the update above mends.
    # shellcheck disable=SC2086
    apt-get -s install -y $need >/dev/null 2>&1 && echo "install_deps: simulation: every package can be installed" ||
        echo "install_deps: simulation failed (no or old package lists: the update comes first)"
    exit 0
fi
# shellcheck disable=SC2086
$as_root $apt update -qq
# shellcheck disable=SC2086
$as_root $apt install -y -qq $need
