# The same plays on a card with the kit's real DOS programs (run on the x86
# emulator) and on one with native stand-ins for them: every screen a play
# waits on, and every file the installation leaves on the card and the
# reinstallation diskette, must be the same. Only the program files and
# INSTALL.DAT (their sums) differ by design.
scenarios=$(cd "$(dirname "$0")/../scenarios" && pwd)
. "$(dirname "$0")/lib.sh"
command -v mcopy >/dev/null || fail "mtools is not installed"

# with_screens SCRIPT DIR: SCRIPT with the screen written into DIR after each
# wait and at the end.
with_screens() {
  awk -v dir="$2" '{ print } /^wait(-gone)? / { n++; printf "screen %s/%03d.txt\n", dir, n }
                   END { printf "screen %s/end.txt\n", dir }' "$1"
}

# files IMAGE OFFSET DIR: every file of the image's FAT volume copied into DIR.
files() {
  mkdir -p "$3"
  MTOOLS_SKIP_CHECK=1 mcopy -s -n -m -i "$1@@$2" '::*' "$3/" 2>/dev/null
  rm -f "$3/INSTALL.COM" "$3/RETOOL.COM" "$3/PREPARE.COM" "$3/SDM2.COM" "$3/INSTALL.DAT"
}

for play in install_whole install_retool_read_fault; do
  for build in real native; do
    run 0 new "$play-$build" --kit "$build"
    mkdir -p "screens-$play-$build"
    with_screens "$scenarios/$play.script" "$PWD/screens-$play-$build" > "$play-$build.script"
    run 0 boot "$play-$build" --script "$play-$build.script"
    files "$play-$build/card.img" 8704 "card-$play-$build"
    files "$play-$build/blank.img" 0 "diskette-$play-$build"
  done
  [ -n "$(ls "screens-$play-real")" ] || fail "$play: no screen was written"
  # The program files differ in size, and with them the free space DIR shows.
  sed -i 's/[0-9][0-9]* bytes free/N bytes free/' "screens-$play-real"/* "screens-$play-native"/*
  diff -r "screens-$play-real" "screens-$play-native" > screens.diff ||
    { head -40 screens.diff; fail "$play: a screen differs between the builds"; }
  for what in card diskette; do
    [ -n "$(ls "$what-$play-real")" ] || fail "$play: no file on the $what"
    diff -r "$what-$play-real" "$what-$play-native" > files.diff ||
      { cat files.diff; fail "$play: a file on the $what differs between the builds"; }
  done
done
cmp -s "install_whole-real/card.img" "install_whole-native/card.img" &&
  fail "the two cards are the same image: the real programs were not on one of them"
echo ok
