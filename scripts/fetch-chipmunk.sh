#!/usr/bin/env bash
# Fetches the source of chipmunk, the 2D physics library, as Debian 12 ships
# it (its source package, patches applied) into .deps/chipmunk, which the
# build compiles without chipmunk's debug assertions. Does nothing when the
# folder is there. apt verifies the package against Debian's signed index; its
# own lists and cache stay in a private folder, so the system's apt
# configuration and state are not touched. Needs no root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$root/.deps
target=$deps/chipmunk
if [ -f "$target/src/cpSpace.c" ] && [ -f "$target/include/chipmunk/chipmunk.h" ]; then
  exit 0
fi

for tool in apt-get dpkg-source; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "fetch-chipmunk: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
if [ ! -r "$keyring" ]; then
  echo "fetch-chipmunk: $keyring is missing (package debian-archive-keyring)" >&2
  exit 1
fi

mkdir -p "$deps"
# Under .deps, so that the finished folder is renamed into place whole.
work=$(mktemp -d "$deps/.chipmunk-fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt's download user must be able to write here.
chmod 755 "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/source"
echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main" >"$work/sources.list"
apt=(apt-get -q
  -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
echo "fetching Debian's chipmunk source package into .deps/chipmunk"
"${apt[@]}" update >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 1; }
(cd "$work/source" && "${apt[@]}" source chipmunk) >"$work/source.log" 2>&1 ||
  { cat "$work/source.log" >&2; exit 1; }
unpacked=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'chipmunk-*' | head -n 1)
if [ -z "$unpacked" ] || [ ! -f "$unpacked/src/cpSpace.c" ]; then
  cat "$work/source.log" >&2
  echo "fetch-chipmunk: the source package did not unpack as expected" >&2
  exit 1
fi
sed -n 's/^Version: //p' "$work/source"/chipmunk_*.dsc >"$unpacked/.debian-version"
rm -rf "$target"
mv "$unpacked" "$target"
echo "chipmunk $(cat "$target/.debian-version") unpacked in .deps/chipmunk"
