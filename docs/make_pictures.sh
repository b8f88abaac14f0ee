#!/bin/sh
# make_pictures.sh SLOTDISK OUTDIR [EXT]: plays docs/pictures.script on a new
# machine and leaves its screens in OUTDIR as OUTDIR/NAME.EXT (png unless
# told otherwise). `make docs` keeps them in docs/pictures for the README.
set -eu
slotdisk=$(realpath "$1")
out=$2
ext=${3:-png}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$slotdisk" new "$work/m"
sed "s/\.EXT\$/.$ext/" "$here/pictures.script" > "$work/pictures.script"
"$slotdisk" boot "$work/m" --script "$work/pictures.script"
mkdir -p "$out"
for f in "$work"/m/*."$ext"; do cp "$f" "$out/"; done
