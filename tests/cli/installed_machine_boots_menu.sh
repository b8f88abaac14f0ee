# After `slotdisk install` drive A is empty in machine.ini, so the machine
# boots the card into the menu with no eject; the write-protect tabs stay.
# A second install is refused before it runs (the card is installed; the way
# on is --reinstall), and a scripted run leaves machine.ini as it was.
. "$(dirname "$0")/lib.sh"
run 0 new m
grep -q '^dos.img = yes' m/machine.ini || { cat m/machine.ini; fail "new: dos.img's tab is not on"; }
run 0 install m
sed -n '/^\[a\]/,/^\[/p' m/machine.ini | grep -q '^image = *$' || { cat m/machine.ini; fail "install left a diskette in A"; }
grep -q '^dos.img = yes' m/machine.ini || { cat m/machine.ini; fail "install lost dos.img's tab"; }

cat > menu.script <<'S'
wait "Selection Number:"
insert a dos.img
power-off
S
cp m/machine.ini installed.ini
run 0 boot m --script menu.script
cmp -s installed.ini m/machine.ini || { diff installed.ini m/machine.ini; fail "a scripted run changed machine.ini"; }

cp m/card.img card.before
run 1 install m
err_has "is installed already; --reinstall rebuilds it"
[ ! -s out.txt ] || fail "the refusal wrote to standard output"
cmp -s card.before m/card.img || fail "the refused install changed the card"
run 0 install m --reinstall
err_has "the card boots into the menu"
