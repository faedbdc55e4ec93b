#!/usr/bin/env bash
# Remakes the logo page's two fonts: the Latin subsets of the variable Space Grotesk and JetBrains Mono from
# their published npm packages, unpacked from WOFF2 to TrueType (needs npm and woff2_decompress from the
# Debian package woff2). The files are committed; run this only to refresh them.
set -euo pipefail
ui=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$ui/sign-in-logo-animation/fonts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fetch() { # package file name
    local tarball
    tarball=$(npm pack --silent "$1")
    mkdir "$3"
    tar -xzf "$tarball" -C "$3"
    cp "$3/package/files/$2.woff2" "$3.woff2"
    woff2_decompress "$3.woff2"
    cp "$3.ttf" "$out/$3.ttf"
    cp "$3/package/LICENSE" "$out/$3-OFL.txt"
}
fetch @fontsource-variable/space-grotesk@5.3.0 space-grotesk-latin-wght-normal space-grotesk
fetch @fontsource-variable/jetbrains-mono@5.3.1 jetbrains-mono-latin-wght-normal jetbrains-mono
