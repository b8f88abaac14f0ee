# slotdisk install: the whole installation played headless on machine folders
# of each flavour and geometry, the images checked by outside tools; a
# reinstallation from blank.img; and the box that stops a failed one.
. "$(dirname "$0")/lib.sh"
WORK=$work
. "$(dirname "$0")/../scenarios/install_checks.sh"

# MACHINE | options of slotdisk new | partition type
while IFS='|' read -r machine options type; do
  [ -n "$machine" ] || continue
  # shellcheck disable=SC2086 # the options are words
  run 0 new "$machine" $options
  run 0 install "$machine"
  err_has "slotdisk install: second phase"
  err_has "slotdisk install: installation complete"
  card=$machine/card.img
  fsck_partition "$card" || fail "$machine: the card's partition is not clean"
  [ "$(card_type "$card")" = "$type" ] || fail "$machine: partition type $(card_type "$card"), not $type"
  must_hold "$(card_listing "$card")" COMMAND.COM SDM.BAT SDM2.COM SDM3.DAT AUTOEXEC.BAT SUB16 || fail "$machine: card"
  must_hold "$(listing "$machine/blank.img")" REINSTAL.BAT INSTALL.COM INSTALL.DAT || fail "$machine: diskette"
  diskette_clean "$machine/blank.img" || fail "$machine: the reinstallation diskette is not clean"
done <<'TABLE'
pc330||4
pc210|--dos pc-2.10|1
ms320|--dos ms-3.20|4
small|--card-cylinders 305|1
TABLE
err_has "slotdisk install: the card boots into the menu"

# The card as the second fixed disk is drive D; it does not boot by itself.
run 0 new second --card-disk 1
run 0 install second
err_has "at A>: d:install d"
fsck_partition second/card.img

# REINSTAL rebuilds a card that lost its start.
dd if=/dev/zero of=pc330/card.img bs=512 count=300 conv=notrunc status=none
run 0 install pc330 --reinstall --debug
err_has "at A>: reinstal c debug"
err_has "the card boots into the menu"
fsck_partition pc330/card.img

# A damaged kit: status 1 and the box that says why.
run 0 new broken
mdel -i "broken/card.img@@8704" ::PREPARE.COM
run 1 install broken
err_has "The Slotdisk file  PREPARE.COM is missing or has been corrupted."

# A DOS older than 2.0 is refused with its box.
run 0 new old --dos pc-1.10
run 1 install old
err_has "the installation stopped at this screen"

run 2 install none
err_has "slotdisk install: no machine folder none"
run 0 new noblank
rm noblank/blank.img
# Both diskettes are checked before the card is touched.
cp noblank/card.img card.before
for args in "noblank --reinstall" noblank; do
  # shellcheck disable=SC2086 # the arguments are words
  run 1 install $args
  err_has "slotdisk install: no blank.img in"
  ! grep -q "first phase" err.txt || fail "install $args began without blank.img"
done
cmp -s card.before noblank/card.img || fail "install without blank.img changed the card"

# QEMU boots the installed card with its own geometry: its master boot record
# finds the partition and our DOS's boot sector says what it needs.
screen=$(qemu_card_screen pc330/card.img 615 "simulated PC")
echo "$screen" | grep -qF "This disk needs the Slotdisk simulated PC." || { echo "$screen"; fail "QEMU"; }
