# Commands that make something say what they made and the command that
# comes next, on standard output; --force replaces a diskette image.
. "$(dirname "$0")/lib.sh"

# out_has TEXT: standard output of the last run holds TEXT.
out_has() {
  grep -qF -- "$1" out.txt || { cat out.txt; fail "standard output lacks \"$1\""; }
}

# fits_80: with short names, every line of the last run's words fits an
# 80-column terminal.
fits_80() {
  awk 'length($0) > 80 { print "line " NR " has " length($0) " characters: " $0; bad = 1 } END { exit bad }' out.txt ||
    fail "a line of standard output is wider than 80 columns"
}

run 0 new m
out_has "Made machine folder m: machine.ini, dos.img (drive A), blank.img, card.img."
out_has "Next: slotdisk boot m"
fits_80
run 0 new m2 --card-disk 1
fits_80
run 0 mkdos d.img --dos pc-2.10
out_has "Made d.img: a pc-2.10 DOS diskette of 360 KB."
out_has "slotdisk boot DIR"
fits_80
run 0 mkblank b.img --size 720
out_has "Made b.img: a blank, unformatted 720 KB diskette."
out_has "slotdisk boot DIR"
fits_80
# --force replaces an image of any diskette size with another.
run 0 mkdos b.img --force
[ "$(wc -c < b.img)" -eq 1474560 ] || fail "mkdos --force did not replace the 720 KB image"
run 0 mkblank d.img --force --size 1200
[ "$(wc -c < d.img)" -eq 1228800 ] || fail "mkblank --force did not replace the 360 KB image"

# Without --dir the scratch folder is named, so it can be found again.
mkdir tmp
TMPDIR=$PWD/tmp run 0 demo --make-only
folder=$(ls -d "$PWD"/tmp/slotdisk-*)
[ -d "$folder" ] || fail "demo --make-only made no folder in TMPDIR"
out_has "Made machine folder $folder:"
out_has "Next: slotdisk boot $folder"
run 0 demo --make-only --typewriter --dir tw
out_has "Next: slotdisk boot tw"
