# An image that a running machine has open is refused to every other run,
# whatever name or hard link reaches it: a machine folder whose machine.ini
# names it does not start (status 1, the image named), a script's `insert`
# of it fails with the same words. A second machine keeps working on its own
# images, and once the first run ends the image is free again.
. "$(dirname "$0")/lib.sh"
run 0 new m1
run 0 new m2
run 0 new m3
printf 'power-off\n' > off.script

# set_image FOLDER SECTION IMAGE: the image line of one section of machine.ini.
set_image() {
  sed "/^\[$2\]/,/^image/s|^image = .*|image = $3|" "$1/machine.ini" > ini.tmp && cp ini.tmp "$1/machine.ini"
}

# An image file nobody may write is only read: machines may share it.
cp m1/dos.img m1/shared.img
chmod 444 m1/shared.img
set_image m1 b shared.img

"$slotdisk" serve m1 >serve.out 2>serve.err &
server=$!
tries=0
until grep -q "Serving" serve.out; do
  kill -0 "$server" 2>/dev/null || { cat serve.out serve.err; fail "slotdisk serve ended"; }
  tries=$((tries + 1))
  [ $tries -lt 600 ] || fail "slotdisk serve never started"
  sleep 0.05
done
trap 'kill -INT "$server" 2>/dev/null' EXIT

# The card of m1 by its path, then through a hard link; m1's DOS diskette in A.
set_image m2 disk0 ../m1/card.img
run 1 boot m2 --script off.script
err_has "m1/card.img is in use by another slotdisk run"
run 1 install m2
err_has "m1/card.img is in use by another slotdisk run"
ln -f m1/card.img m3/card.img
run 1 boot m3 --script off.script
err_has "m3/card.img is in use by another slotdisk run"
rm m3/card.img
cp m1/card.img m3/card.img
set_image m3 a ../m1/dos.img
run 1 boot m3 --script off.script
err_has "m1/dos.img is in use by another slotdisk run"
set_image m3 a dos.img

# A diskette in m1's drive cannot go into m3's, by path or by a link; m3's
# own diskette goes in and out as ever.
ln m1/dos.img m3/linked.img
for image in ../m1/dos.img:m1/dos.img linked.img:m3/linked.img; do
  printf 'wait "A>"\ninsert b %s\n' "${image%%:*}" > insert.script
  run 1 boot m3 --script insert.script
  err_has "${image#*:} is in use by another slotdisk run"
done
# An installation that would need m1's diskette later on is refused before
# it touches its card.
run 0 new m4
ln -f m1/dos.img m4/blank.img
card=$(cksum < m4/card.img)
run 1 install m4
err_has "m4/blank.img is in use by another slotdisk run"
[ "$(cksum < m4/card.img)" = "$card" ] || fail "the refused installation changed the card"

cat > own.script <<'SCRIPT'
wait "A>"
insert a dos.img
insert b blank.img
eject b
insert b ../m1/shared.img
type "dir b:\r"
wait "bytes free"
SCRIPT
run 0 boot m3 --script own.script

kill -INT "$server"
wait "$server"
trap - EXIT
run 0 boot m2 --script off.script
run 0 boot m3 --script insert.script
exit 0
