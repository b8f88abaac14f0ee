# What `new` and `install` say is what the machine then does: a card behind
# hd0.img is drive D, the PC boots hd0.img, and dos.img stays in drive A so
# that D: and SDM reach the card's menu; --debug puts the installer's echo
# of its commands and expected sums on standard output.
. "$(dirname "$0")/lib.sh"

out_has() {
  grep -qF -- "$1" out.txt || { cat out.txt; fail "standard output lacks \"$1\""; }
}

run 0 new second --card-disk 1
out_has "hd0.img (drive C, empty; the PC boots it) and card.img (drive D)."
[ -f second/hd0.img ] || fail "new --card-disk 1 made no hd0.img"
run 0 install second
err_has "the card is drive D; the PC boots the first fixed disk, hd0.img."
err_has "dos.img stays in drive A"
grep -qx "image = dos.img" second/machine.ini || { cat second/machine.ini; fail "drive A was not left with dos.img"; }
cat > menu.script <<'SCRIPT'
wait "A>"
type "d:\r"
wait "D>"
type "sdm\r"
wait "Selection Number:"
SCRIPT
run 0 boot second --script menu.script
run 0 install second --help
out_has "the PC boots the first fixed disk (hd0.img), not the card"

# Debug: every command the installer runs and the sums it expects, as
# lines; nothing of the card's own boot after the completion box.
run 0 new debug
run 0 install debug --debug
for line in "A>c:install c debug" "C>copy a:command.com" "C>retool" "C>format a: <temp" \
    "A>sformat c: <temp" "C>prepare c" "C>ren shell.bat autoexec.bat"; do
  grep -qxF -- "$line" out.txt || { cat out.txt; fail "the debug echo lacks the line \"$line\""; }
done
grep -q "^File = INSTALL.COM, sum should be  *[0-9a-f]*H*$" out.txt || { cat out.txt; fail "no expected sum"; }
grep -q "echo off" out.txt && fail "the card's own boot reached the debug echo"
run 0 new plain
run 0 install plain
[ ! -s out.txt ] || { cat out.txt; fail "an installation without --debug wrote to standard output"; }
echo ok
