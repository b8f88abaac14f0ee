# The README's pictures are what the program shows now: docs/pictures.script
# played again gives docs/pictures byte for byte (make docs renews them).
. "$(dirname "$0")/lib.sh"
docs=$(realpath "$(dirname "$0")/../../docs")
sh "$docs/make_pictures.sh" "$slotdisk" pics >out.txt 2>err.txt || { cat out.txt err.txt; fail "the pictures script failed"; }
for picture in "$docs"/pictures/*.png; do
  cmp -s "$picture" "pics/$(basename "$picture")" || fail "$(basename "$picture") is not what the program shows now (make docs)"
done
[ "$(ls pics | wc -l)" -eq "$(ls "$docs"/pictures/*.png | wc -l)" ] || fail "the script and docs/pictures name other pictures"
