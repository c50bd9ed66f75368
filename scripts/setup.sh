#!/usr/bin/env bash
# Installs, with apt, the packages the project needs that are not there yet
# (Debian 12, Ubuntu 22.04 or later). Does nothing when all are present.
#
#   bash scripts/setup.sh          # building and testing everything (the default)
#   bash scripts/setup.sh sample   # only what scripts/run-sample.sh needs
#   bash scripts/setup.sh windows  # only what scripts/build-windows.sh needs
#   bash scripts/setup.sh headless # the sample run's private X server (run-sample.sh --headless)
#
# Runs apt-get through sudo when not root.
set -euo pipefail

what="${1:-test}"

# The program and the shell: compiler, CMake, Ninja, Qt 6 Widgets.
sample=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev)

# A private X server and a way to press keys in it.
headless=(xvfb xauth xdotool)

# The Windows cross-build (32-bit exes) without its tests.
windows=(cmake ninja-build g++-mingw-w64-i686-posix)

# Everything else the tests use: GoogleTest, Benchmark, clang with its
# fuzzer/sanitizer runtime, mdbtools and sqlite3 as independent readers,
# Xvfb for the dialog runs; dpkg-dev and lintian for the packages; the
# Windows builds (the 32-bit one that ships and a 64-bit one) and their runs
# under wine, whose 32-bit half (wine32, an i386 package) runs the 32-bit exes.
# A "a|b|c" entry takes the first one the distribution has (the clang runtime
# is packaged under different names).
test=("${sample[@]}" "${headless[@]}" make clang "libclang-rt-dev|libclang-rt-14-dev|libclang-common-14-dev"
      libgtest-dev libgmock-dev googletest libbenchmark-dev
      mdbtools sqlite3 dpkg-dev lintian
      g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 openbox)

case "$what" in
  sample) wanted=("${sample[@]}") ;;
  windows) wanted=("${windows[@]}") ;;
  headless) wanted=("${headless[@]}") ;;
  test) wanted=("${test[@]}") ;;
  *) echo "usage: $0 [sample|windows|headless|test]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "setup: not a Debian or Ubuntu system; make sure these (or their equivalents) are installed:" >&2
  echo "  ${wanted[*]//|/ or }" >&2
  exit 0
fi

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# Alternatives: present when any one is installed.
missing=()
for entry in "${wanted[@]}"; do
  IFS='|' read -r -a alts <<<"$entry"
  have=""
  for p in "${alts[@]}"; do
    if installed "$p"; then have=1; break; fi
  done
  [ -n "$have" ] || missing+=("$entry")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: these packages are missing and there is no sudo to install them: ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
# Passed through env: sudo drops the caller's environment, and apt must never
# stop at a question.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
# An i386 package on an amd64 machine needs that architecture added before
# the package lists are fetched, or apt does not know the package.
for entry in "${missing[@]}"; do
  if [[ "$entry" == *:i386* ]] && [ "$(dpkg --print-architecture)" != i386 ] &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture"
    "${sudo[@]}" dpkg --add-architecture i386
    break
  fi
done
echo "setup: updating the package lists"
"${apt[@]}" update -qq

# An alternative resolves to the first name the package lists know.
to_install=()
for entry in "${missing[@]}"; do
  IFS='|' read -r -a alts <<<"$entry"
  pick=""
  for p in "${alts[@]}"; do
    if apt-cache show "$p" >/dev/null 2>&1; then pick="$p"; break; fi
  done
  if [ -z "$pick" ]; then
    echo "setup: none of '${entry//|/, }' is in this distribution's package lists" >&2
    exit 1
  fi
  to_install+=("$pick")
done

echo "setup: installing ${to_install[*]}"
"${apt[@]}" install -y -qq --no-install-recommends "${to_install[@]}"
