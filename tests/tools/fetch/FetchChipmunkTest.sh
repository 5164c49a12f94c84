#!/usr/bin/env bash
# Runs scripts/fetch-chipmunk.sh in a temp checkout against a stand-in apt-get
# that plays Debian's archive: offline, serving files that differ from the
# pinned ones, or never to be asked at all.
# Usage: FetchChipmunkTest.sh <repository root>
set -uo pipefail
repo=$1
failures=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A checkout with only the script and its pin, and a bin folder for the stand-ins.
new_checkout() {
  local dir=$tmp/$1
  mkdir -p "$dir/scripts" "$dir/bin"
  cp "$repo/scripts/fetch-chipmunk.sh" "$repo/scripts/chipmunk.pin" "$dir/scripts/"
  echo "$dir"
}

# apt-get as the archive would answer; $1 is "offline", "tampered" or "never".
stand_in_apt() {
  cat >"$2/bin/apt-get" <<STUB
#!/usr/bin/env bash
mode=$1
lists=""
for arg in "\$@"; do
  case "\$arg" in Dir::State::Lists=*) lists=\${arg#Dir::State::Lists=} ;; esac
done
case "\$mode:\$*" in
  never:*) echo "apt-get was called" >&2; exit 99 ;;
  offline:*update*)
    echo "Err:1 http://deb.debian.org/debian bookworm InRelease"
    echo "W: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  Temporary failure resolving 'deb.debian.org'"
    exit 0 ;;
  tampered:*update*) : >"\$lists/deb.debian.org_debian_dists_bookworm_main_source_Sources"; exit 0 ;;
  tampered:*source*)
    for f in chipmunk_7.0.3-5.dsc chipmunk_7.0.3.orig.tar.gz chipmunk_7.0.3-5.debian.tar.xz; do
      echo "not the pinned file" >"\$f"
    done
    exit 0 ;;
esac
echo "You must put some 'deb-src' URIs in your sources.list" >&2
exit 100
STUB
  chmod +x "$2/bin/apt-get"
}

run_fetch() {
  (cd "$1" && PATH="$1/bin:$PATH" bash scripts/fetch-chipmunk.sh) >"$1/out.txt" 2>&1
}

expect() { # <what> <condition...>
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
said() { grep -q -- "$2" "$1/out.txt"; }
not_said() { ! grep -q -- "$2" "$1/out.txt"; }

# Offline: one line says what could not be fetched and from where.
dir=$(new_checkout offline)
stand_in_apt offline "$dir"
run_fetch "$dir"
status=$?
expect "offline: the fetch fails" test "$status" -ne 0
expect "offline: the line names the index and the archive" \
  said "$dir" "could not fetch Debian's source index (bookworm main) from http://deb.debian.org/debian: W: Failed to fetch"
expect "offline: no word of deb-src lines" not_said "$dir" "deb-src"
expect "offline: nothing is left in .deps" test ! -e "$dir/.deps/chipmunk"

# Files that differ from the pinned checksums are refused, and nothing is unpacked.
dir=$(new_checkout tampered)
stand_in_apt tampered "$dir"
run_fetch "$dir"
status=$?
expect "tampered: the fetch fails" test "$status" -ne 0
expect "tampered: the refusal names the file and the pin" \
  said "$dir" "chipmunk_7.0.3-5.dsc does not match its checksum in scripts/chipmunk.pin"
expect "tampered: nothing is unpacked" test ! -e "$dir/.deps/chipmunk"
expect "tampered: no work folder is left" test -z "$(ls -A "$dir/.deps")"

# The pinned version in place: nothing is fetched.
dir=$(new_checkout pinned)
stand_in_apt never "$dir"
mkdir -p "$dir/.deps/chipmunk/src" "$dir/.deps/chipmunk/include/chipmunk"
touch "$dir/.deps/chipmunk/src/cpSpace.c" "$dir/.deps/chipmunk/include/chipmunk/chipmunk.h"
sed -n 's/^version //p' "$dir/scripts/chipmunk.pin" >"$dir/.deps/chipmunk/.debian-version"
run_fetch "$dir"
expect "pinned version present: nothing to do" test $? -eq 0
expect "pinned version present: apt-get is not asked" not_said "$dir" "apt-get was called"

# Another version in place is not taken: the pinned one is fetched over it.
echo "7.0.2-1" >"$dir/.deps/chipmunk/.debian-version"
stand_in_apt offline "$dir"
run_fetch "$dir"
status=$?
expect "other version present: it is not taken" test "$status" -ne 0
expect "other version present: the line says which" \
  said "$dir" ".deps/chipmunk holds version 7.0.2-1, not the pinned 7.0.3-5"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
