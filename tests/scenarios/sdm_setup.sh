# Shared by the sdm_*.setup and .check files: a menu data file made field by
# field, so that a scenario knows every byte the menu shell reads.

# sdm_menu FILE FLAG: a header record of a recognisable pattern with the
# notice flag FLAG at offset 242, then sixteen selections of 0xFF bytes only
# (blank titles, no commands, prompt flag 0xFF).
sdm_menu() {
  : >"$1"
  i=0
  while [ "$i" -lt 79 ]; do
    printf 'header%04d' "$i" >>"$1"
    i=$((i + 1))
  done
  head -c $((16 * 790)) /dev/zero | tr '\0' '\377' >>"$1"
  sdm_flag "$1" "$2"
}

# sdm_flag FILE VALUE: the notice flag byte.
sdm_flag() {
  # shellcheck disable=SC2059
  printf "\\$(printf %03o "$2")" | sdm_write "$1" 242
}

# sdm_write FILE OFFSET: standard input written over FILE at OFFSET.
sdm_write() {
  dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# sdm_title FILE N TEXT, sdm_prompt FILE N CHAR, sdm_command FILE N K TEXT:
# the title, prompt flag and command line K of selection N; the rest of each
# field keeps its 0xFF bytes.
sdm_title() { printf '%s' "$3" | sdm_write "$1" $(($2 * 790)); }
sdm_prompt() { printf '%s' "$3" | sdm_write "$1" $(($2 * 790 + 33)); }
sdm_command() { printf '%s' "$4" | sdm_write "$1" $(($2 * 790 + 34 + 63 * ($3 - 1))); }

# sdm_saved_cells FILE ROW COL TEXT ATTR: the screen save file FILE holds
# TEXT from ROW, COL on, every cell in attribute ATTR (two hex digits).
sdm_saved_cells() {
  n=$(printf '%s' "$4" | wc -c)
  got=$(od -An -v -tx1 -j $((7 + (($2 - 1) * 80 + $3 - 1) * 2)) -N $((n * 2)) "$1" |
    awk '{ for (i = 1; i <= NF; i++) printf " %s", $i }')
  want=$(printf '%s' "$4" | od -An -v -tx1 | awk -v a="$5" '{ for (i = 1; i <= NF; i++) printf " %s %s", $i, a }')
  if [ "$got" != "$want" ]; then
    echo "$1 row $2 column $3 holds$got, not$want"
    return 1
  fi
}
