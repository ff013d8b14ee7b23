#!/usr/bin/env bash
# Fetches GoogleTest's sources, a tagged release pinned by its SHA-256, into
# the directory given and prints where they are, for
# -DAPPLAUNCHER_GTEST_SOURCE_DIR: the tests are then built with the project's
# own compiler for every architecture of the launcher, which Homebrew's
# GoogleTest (the Mac's own architecture alone) is not.
set -euo pipefail

version=1.17.0
sha256=65fab701d9829d38cb77c14acdc431d2108bfdbf8979e40eb8ae567edf10b27c
url=https://github.com/google/googletest/archive/refs/tags/v$version.tar.gz

dest=${1:?usage: fetch-googletest.sh <directory>}
mkdir -p "$dest"
archive=$dest/googletest-$version.tar.gz
curl --fail --silent --show-error --location --retry 3 --output "$archive" "$url"
# Nothing of it is unpacked unless it is the archive that was pinned.
echo "$sha256  $archive" | shasum -a 256 --check --status || {
    echo "fetch-googletest.sh: $url does not have the SHA-256 $sha256" >&2
    exit 1
}
tar -xzf "$archive" -C "$dest"
echo "$dest/googletest-$version"
