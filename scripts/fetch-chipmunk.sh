#!/usr/bin/env bash
# Fetches the source of chipmunk, the 2D physics library, as Debian 12 ships
# it (its source package, patches applied) into .deps/chipmunk, which the
# build compiles without chipmunk's debug assertions. The version and the
# checksum of every file are pinned in scripts/chipmunk.pin: another version,
# or a file that differs, is refused. Does nothing when the folder holds the
# pinned version. apt verifies the package against Debian's signed index; its
# own lists and cache stay in a private folder, so the system's apt
# configuration and state are not touched. Needs no root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pin=$root/scripts/chipmunk.pin
deps=$root/.deps
target=$deps/chipmunk
archive=http://deb.debian.org/debian
suite="bookworm main"

fail() {
  echo "fetch-chipmunk: $*" >&2
  exit 1
}

version=$(sed -n 's/^version //p' "$pin")
[ -n "$version" ] || fail "$pin names no version"
if [ -f "$target/src/cpSpace.c" ] && [ -f "$target/include/chipmunk/chipmunk.h" ]; then
  have=$(cat "$target/.debian-version" 2>/dev/null || true)
  [ "$have" = "$version" ] && exit 0
  echo "fetch-chipmunk: .deps/chipmunk holds version ${have:-unknown}, not the pinned $version: fetching $version"
fi

for tool in apt-get dpkg-source sha256sum; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || fail "$keyring is missing (package debian-archive-keyring)"

mkdir -p "$deps" 2>/dev/null && [ -w "$deps" ] ||
  fail "cannot write $deps: chipmunk's source goes there, so the checkout must be writable"
# Under .deps, so that the finished folder is renamed into place whole.
work=$(mktemp -d "$deps/.chipmunk-fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt's download user must be able to write here.
chmod 755 "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/source"
chmod 777 "$work/source"
echo "deb-src [signed-by=$keyring] $archive $suite" >"$work/sources.list"
apt=(apt-get -q
  -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
# The first line apt gave as an error or a warning, to say why in one line.
why() {
  local line
  line=$(grep -m1 -E "^(E|W):" "$1" || grep -m1 "^Err:" "$1" || true)
  echo "${line:-see $1}"
}
echo "fetching chipmunk $version's source from $archive into .deps/chipmunk"
# apt-get update succeeds even when it fetched nothing, so what it fetched is checked.
"${apt[@]}" update >"$work/update.log" 2>&1 || true
if ! compgen -G "$work/lists/*Sources*" >/dev/null; then
  fail "could not fetch Debian's source index ($suite) from $archive: $(why "$work/update.log")"
fi
(cd "$work/source" && "${apt[@]}" source --download-only "chipmunk=$version") >"$work/source.log" 2>&1 ||
  fail "could not download chipmunk $version's source from $archive: $(why "$work/source.log")"

while read -r _ sum file; do
  [ -f "$work/source/$file" ] || fail "the download has no $file"
  actual=$(sha256sum "$work/source/$file" | cut -d' ' -f1)
  [ "$actual" = "$sum" ] ||
    fail "$file does not match its checksum in scripts/chipmunk.pin (sha256 $actual): refused"
done < <(grep '^sha256 ' "$pin")

(cd "$work/source" && dpkg-source -x "chipmunk_$version.dsc" unpacked) >"$work/unpack.log" 2>&1 ||
  fail "could not unpack chipmunk_$version.dsc: $(tail -n 1 "$work/unpack.log")"
unpacked=$work/source/unpacked
[ -f "$unpacked/src/cpSpace.c" ] || fail "the source package did not unpack as expected"
echo "$version" >"$unpacked/.debian-version"
rm -rf "$target"
mv "$unpacked" "$target"
echo "chipmunk $version unpacked in .deps/chipmunk"
