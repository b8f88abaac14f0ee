# Shared by the sdm_trap_*.setup files: a new machine whose DOS diskette in
# drive A also holds the menu shell (launcher, program and menu data, copied
# from the card as delivered), so the menu's files live on a diskette.
export MTOOLS_SKIP_CHECK=1
"$SLOTDISK" new "$MACHINE"
# The menu writes its batch file there: the DOS diskette's tab comes off.
sed 's/^dos\.img = yes$/dos.img = no/' "$MACHINE/machine.ini" > "$MACHINE/machine.ini.new"
mv "$MACHINE/machine.ini.new" "$MACHINE/machine.ini"
for f in SDM.BAT SDM2.COM SDM3.DAT; do
  mcopy -n -i "$MACHINE/card.img@@8704" "::$f" "$MACHINE/$f"
  mcopy -n -i "$MACHINE/dos.img" "$MACHINE/$f" "::$f"
done

# work_disk_prompt N: selection N asks for its diskette (prompt flag "Y"), in
# the folder's copy of SDM3.DAT and on the work disk; the delivered "N" runs
# it at once, ending this run of the menu.
work_disk_prompt() {
  printf 'Y' | dd of="$MACHINE/SDM3.DAT" bs=1 seek=$(($1 * 790 + 33)) conv=notrunc status=none
  mcopy -o -i "$MACHINE/dos.img" "$MACHINE/SDM3.DAT" ::SDM3.DAT
}
