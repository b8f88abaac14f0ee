# Shared by the install_*.setup files: a machine from `slotdisk new`, whose
# card carries the kit as delivered (INSTALL.COM among it).

# new_machine [slotdisk new options...]
new_machine() {
  "$SLOTDISK" new "$MACHINE" "$@"
  MTOOLS_SKIP_CHECK=1 mdir -i "$MACHINE/card.img@@8704" ::INSTALL.COM >/dev/null ||
    { echo "the card has no INSTALL.COM"; exit 1; }
}
