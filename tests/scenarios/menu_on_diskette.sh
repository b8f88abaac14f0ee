# Shared by the sdm_trap_*.setup files: a new machine whose DOS diskette in
# drive A also holds the menu shell (launcher, program and menu data, copied
# from the card as delivered), so the menu's files live on a diskette.
export MTOOLS_SKIP_CHECK=1
"$SLOTDISK" new "$MACHINE"
for f in SDM.BAT SDM2.COM SDM3.DAT; do
  mcopy -n -i "$MACHINE/card.img@@8704" "::$f" "$MACHINE/$f"
  mcopy -n -i "$MACHINE/dos.img" "$MACHINE/$f" "::$f"
done
