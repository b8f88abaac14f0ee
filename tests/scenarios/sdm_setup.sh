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
