# Shared by the install_*.check files: the images after an installation, as
# outside tools see them.
export MTOOLS_SKIP_CHECK=1

# partition_offset IMAGE: the byte offset of the card's partition (entry 4).
partition_offset() {
  start=$(sfdisk -d "$1" | sed -n 's/.*start= *\([0-9]*\).*/\1/p' | head -n 1)
  echo $((start * 512))
}

# card_type IMAGE: the partition type as sfdisk shows it.
card_type() {
  sfdisk -d "$1" | sed -n 's/.*type= *\([0-9a-fA-F]*\).*/\1/p' | head -n 1
}

# fsck_partition IMAGE: fsck.fat -n on the partition, cut out of the image.
fsck_partition() {
  offset=$(partition_offset "$1")
  dd if="$1" of="$WORK/partition.img" bs=512 skip=$((offset / 512)) status=none
  fsck.fat -n "$WORK/partition.img" >"$WORK/fsck.txt" 2>&1 || { cat "$WORK/fsck.txt"; return 1; }
  rm -f "$WORK/partition.img"
}

# listing IMAGE[@@OFFSET]: the root directory's names, hidden ones too, one a
# line, upper case.
listing() {
  mdir -a -b -i "$1" :: | sed -e 's|^::/||' -e 's|/$||' | tr 'a-z' 'A-Z'
}

# card_listing IMAGE: the listing of the card's partition.
card_listing() {
  listing "$1@@$(partition_offset "$1")"
}

# must_hold LISTING NAME...: each name in the listing.
must_hold() {
  listing=$1; shift
  for name in "$@"; do
    echo "$listing" | grep -qx "$name" || { echo "missing $name"; echo "$listing"; return 1; }
  done
}

# must_lack LISTING PATTERN: no line matches.
must_lack() {
  if echo "$1" | grep -q "$2"; then echo "unexpected $2"; echo "$1"; return 1; fi
}

# diskette_clean IMAGE: fsck.fat -n on a whole diskette.
diskette_clean() {
  fsck.fat -n "$1" >"$WORK/fsck-diskette.txt" 2>&1 || { cat "$WORK/fsck-diskette.txt"; return 1; }
}

# screen_text FILE: the characters of a 4000-byte text screen dump, 80 a line.
screen_text() {
  od -An -v -tu1 -w2 "$1" | awk '{ printf "%c", ($1 < 32 ? 32 : $1); if (NR % 80 == 0) printf "\n" }'
}

# qemu_card_screen IMAGE CYLINDERS WANTED: boots the card alone in QEMU, with
# its own geometry, and prints the text screen once WANTED shows (or after
# about ten seconds).
qemu_card_screen() {
  dump=$WORK/qemu-screen.bin
  rm -f "$dump"
  (
    i=0
    while [ $i -lt 40 ]; do
      sleep 0.25
      echo "pmemsave 0xb8000 4000 \"$dump\""
      sleep 0.1
      if [ -f "$dump" ] && screen_text "$dump" | grep -qF "$3"; then break; fi
      i=$((i + 1))
    done
    echo quit
  ) | qemu-system-i386 -display none -no-reboot \
      -drive "file=$1,format=raw,if=none,id=d0,snapshot=on" \
      -device "ide-hd,drive=d0,cyls=$2,heads=4,secs=17,bios-chs-trans=none" -boot c \
      -monitor stdio >/dev/null 2>&1
  screen_text "$dump"
}

# listed_sums_match IMAGE: every file INSTALL.DAT lists on the image has the
# byte sum the list gives, summed here with od and awk.
listed_sums_match() {
  mcopy -n -i "$1" ::INSTALL.DAT "$WORK/install.dat"
  tr -d '\r' < "$WORK/install.dat" | while IFS= read -r line; do
    case "$line" in ?:*) ;; *) continue ;; esac
    name=$(printf '%s' "$line" | cut -c3-14 | tr -d ' ')
    listed=$(printf '%s' "$line" | cut -c18- | tr -d ' ' | tr 'a-f' 'A-F')
    mcopy -n -i "$1" "::$name" "$WORK/listed.bin"
    summed=$(od -An -v -tu1 "$WORK/listed.bin" | awk '{ for (i = 1; i <= NF; i++) s += $i } END { printf "%08X", s }')
    [ "$summed" = "$listed" ] || { echo "$name sums to $summed, INSTALL.DAT says $listed"; return 1; }
  done
}
