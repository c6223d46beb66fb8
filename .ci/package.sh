#!/usr/bin/env bash
# CI: the kit builds from a clean clone without GoogleTest, installs with stripped binaries,
# and makes a Debian package that dpkg installs and removes cleanly.
#   .ci/package.sh            uses a temporary folder, removed at the end
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d /tmp/tarv-package-XXXXXX)"
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)
programs=(tarvterm terminal kxsim autoclean bakcopy dosver)
fail() { echo "package check: $*" >&2; exit 1; }

# A clean clone of what is committed (a plain copy without the build folders when the source is
# not a git checkout), configured as if GoogleTest were not installed.
if git -C "$src" rev-parse --git-dir > /dev/null 2>&1; then
    git clone -q "$src" "$work/src"
else
    mkdir "$work/src"
    tar -C "$src" --exclude='./build*' -cf - . | tar -C "$work/src" -xf -
fi
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    > "$work/configure.log"
grep -q "GoogleTest not found" "$work/configure.log" || fail "no configure message about the skipped tests"
cmake --build "$work/build" -j "$jobs" > /dev/null

# cmake --install --strip: every program is there, runs, and has no symbol table.
cmake --install "$work/build" --prefix "$work/root" --strip > /dev/null
for p in "${programs[@]}"; do
    [[ -x "$work/root/bin/$p" ]] || fail "$p not installed"
    [[ -f "$work/root/share/man/man1/$p.1.gz" ]] || fail "manual page $p.1.gz not installed"
    if readelf -S "$work/root/bin/$p" | grep -q '\.symtab'; then fail "$p is not stripped"; fi
done
"$work/root/bin/tarvterm" --version | grep -q '^tarvterm ' || fail "tarvterm --version"
version=$(sed -n 's/^project(tarvkit VERSION \([0-9.]*\).*/\1/p' "$work/src/CMakeLists.txt")
for p in "${programs[@]}"; do
    zgrep -q "^\.TH .*\"tarv kit $version\"" "$work/root/share/man/man1/$p.1.gz" || fail "$p.1 footer lacks $version"
done

# The Debian package: its file list and dependencies.
(cd "$work/build" && cpack -G DEB > /dev/null)
deb=$(ls "$work"/build/tarvkit_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort > "$work/files"
printf '%s\n' "${programs[@]/#/./usr/bin/}" "${programs[@]/%/.1.gz}" | sed 's|^\([a-z]*\.1\.gz\)$|./usr/share/man/man1/\1|' \
    | sort > "$work/want"
diff -u "$work/want" "$work/files" || fail "unexpected file list in $deb"
dpkg-deb -f "$deb" Depends | grep -q 'libtinfo6' || fail "the package does not depend on tinfo"

# Installed and removed by dpkg (root only: CI runs as root).
if [[ $(id -u) -ne 0 ]]; then
    echo "package check: not root, dpkg install and removal skipped"
    exit 0
fi
if dpkg -s tarvkit > /dev/null 2>&1; then fail "tarvkit is installed already; not touching it"; fi
dpkg -i "$deb" > /dev/null
/usr/bin/tarvterm --version | grep -q '^tarvterm ' || fail "installed tarvterm --version"
[[ -f /usr/share/man/man1/tarvterm.1.gz ]] || fail "installed manual page"
dpkg -r tarvkit > /dev/null
for p in "${programs[@]}"; do
    [[ ! -e "/usr/bin/$p" && ! -e "/usr/share/man/man1/$p.1.gz" ]] || fail "$p left behind after dpkg -r"
done
echo "package check: $(basename "$deb") built, installed and removed"
