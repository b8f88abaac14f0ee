# --screen and the script's `screen` write a PNG picture for a name ending in
# .png, matching the stored references byte for byte; a failed check leaves a
# picture beside its text screen. After a deliberate change of the pictures'
# look, renew a reference by running the same command on it and viewing it.
. "$(dirname "$0")/lib.sh"
pictures=$(cd "$(dirname "$0")/../pictures" && pwd)

# is_picture FILE: a PNG of 720x400 pixels (signature and IHDR).
is_picture() {
  [ "$(od -An -tx1 -N16 "$1" | tr -d ' \n')" = 89504e470d0a1a0a0000000d49484452 ] || fail "$1 is not a PNG"
  [ "$(od -An -tu1 -j16 -N8 "$1" | tr -s ' \n' ' ')" = " 0 0 2 208 0 0 1 144 " ] || fail "$1 is not 720x400"
}

mkdir menu dos
run 0 sdm menu --script "$pictures/main_menu.script" --screen out.png
is_picture out.png
cmp out.png "$pictures/main_menu.png" || fail "the main menu differs from its reference"
# The script's own `screen menu.png`, relative to the folder.
cmp menu/menu.png "$pictures/main_menu.png" || fail "the script's picture differs from the reference"

run 0 sdm dos --mono --script "$pictures/dos_prompt.script" --screen dos.png
is_picture dos.png
cmp dos.png "$pictures/dos_prompt.png" || fail "the DOS prompt differs from its reference"

# Any other name keeps the text form, and a run that passes leaves no picture.
run 0 sdm dos --mono --script "$pictures/dos_prompt.script" --screen dos.txt
grep -q "^C>type nofile.txt$" dos.txt || fail "dos.txt is not the text screen"
[ ! -e dos.txt.png ] || fail "a passing run left dos.txt.png"

# A failed check: the text screen and its picture beside it.
cat >fails.script <<'END'
wait "Selection Number:"
expect "not on the menu"
END
run 1 sdm menu --script fails.script --screen failed.txt
err_has "does not show \"not on the menu\""
grep -q "Selection Number:" failed.txt || fail "failed.txt is not the text screen"
is_picture failed.txt.png
# Asked for a picture, a failure leaves just that.
run 1 sdm menu --script fails.script --screen failed.png
is_picture failed.png
[ ! -e failed.png.png ] || fail "a picture got a second picture"
exit 0
