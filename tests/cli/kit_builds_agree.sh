# The same plays on a card with the kit's real DOS programs (run on the x86
# emulator) and on one with native stand-ins for them: every screen a play
# waits on, cell for cell (characters and attribute bytes in text memory,
# and colours as the pictures draw them), and every file the installation
# leaves on the card and the reinstallation diskette, must be the same. Only the program files and
# INSTALL.DAT (their sums) differ by design.
scenarios=$(cd "$(dirname "$0")/../scenarios" && pwd)
. "$(dirname "$0")/lib.sh"
command -v mcopy >/dev/null || fail "mtools is not installed"

# with_screens SCRIPT DIR: SCRIPT with the screen written into DIR after each
# wait and at the end, as text, as a picture and as text memory.
with_screens() {
  awk -v dir="$2" 'function save(name) { printf "screen %s/%s.txt\nscreen %s/%s.png\nscreen %s/%s.cells\n", dir, name, dir, name, dir, name }
                   { print } /^wait(-gone)? / { save(sprintf("%03d", ++n)) } END { save("end") }' "$1"
}

# same_colours REAL NATIVE: a cell that holds the same character in both text
# screens is drawn alike in both pictures (foreground, background, cursor);
# each cell that is not is named with the colours of its pixels in either
# build.
same_colours() {
  python3 - "$1" "$2" <<'PY'
import pathlib, sys, zlib

def pixel_rows(path):
    data, at, packed, width = path.read_bytes(), 8, b'', 0
    while at < len(data):
        size, kind = int.from_bytes(data[at:at + 4], 'big'), data[at + 4:at + 8]
        if kind == b'IHDR':
            width = int.from_bytes(data[at + 8:at + 12], 'big')
        elif kind == b'IDAT':
            packed += data[at + 8:at + 8 + size]
        at += 12 + size
    raw, stride = zlib.decompress(packed), width * 3 + 1
    if any(raw[i] for i in range(0, len(raw), stride)):
        sys.exit(f'{path}: a row filter other than none')
    return [raw[i + 1:i + stride] for i in range(0, len(raw), stride)]

def colours(rows, row, col):
    """The cell's 9x16 pixels as colour: count."""
    counts = {}
    for line in rows[row * 16:row * 16 + 16]:
        for x in range(col * 9, col * 9 + 9):
            rgb = line[3 * x:3 * x + 3].hex().upper()
            counts[rgb] = counts.get(rgb, 0) + 1
    return counts

def characters(path):
    lines = path.read_text(encoding='utf-8').split('\n')
    return [(line + ' ' * 80)[:80] for line in (lines + [''] * 25)[:25]]

real, native = map(pathlib.Path, sys.argv[1:3])
differing = 0
for picture in sorted(real.glob('*.png')):
    other = native / picture.name
    if picture.read_bytes() == other.read_bytes():
        continue
    rows_real, rows_native = pixel_rows(picture), pixel_rows(other)
    text_real, text_native = characters(picture.with_suffix('.txt')), characters(other.with_suffix('.txt'))
    for row in range(25):
        for col in range(80):
            if text_real[row][col] != text_native[row][col]:
                continue  # the text comparison answers for it
            look_real, look_native = colours(rows_real, row, col), colours(rows_native, row, col)
            if look_real != look_native:
                differing += 1
                if differing <= 20:
                    print(f'{picture.stem} row {row + 1} column {col + 1} {text_real[row][col]!r}: '
                          f'real {look_real}, native {look_native} (colour: pixels)')
if differing:
    sys.exit(f'{differing} cells drawn differently')
PY
}

# same_cells REAL NATIVE: text memory alike: every cell's attribute byte
# (the foreground of a blank and the blink bit too, which no picture shows),
# the characters of each row whose text is the same in both, and the cursor.
same_cells() {
  python3 - "$1" "$2" <<'PY'
import pathlib, sys

real, native = map(pathlib.Path, sys.argv[1:3])
differing = 0
for cells in sorted(real.glob('*.cells')):
    a, b = cells.read_bytes(), (native / cells.name).read_bytes()
    if len(a) != 4004 or len(b) != 4004:
        sys.exit(f'{cells.name}: not 4,004 bytes')
    text_a = (cells.with_suffix('.txt').read_text(encoding='utf-8').split('\n') + [''] * 25)[:25]
    text_b = ((native / cells.name).with_suffix('.txt').read_text(encoding='utf-8').split('\n') + [''] * 25)[:25]
    for row in range(25):
        for col in range(80):
            at = 2 * (80 * row + col)
            what = [('attribute', at + 1)] + ([('character', at)] if text_a[row] == text_b[row] else [])
            for name, i in what:
                if a[i] != b[i]:
                    differing += 1
                    if differing <= 20:
                        print(f'{cells.stem} row {row + 1} column {col + 1}: {name} {a[i]:02X} real, {b[i]:02X} native')
    if a[4000:] != b[4000:]:
        differing += 1
        print(f'{cells.stem}: cursor {list(a[4000:])} real, {list(b[4000:])} native')
if differing:
    sys.exit(f'{differing} differences in text memory')
PY
}

# files IMAGE OFFSET DIR: every file of the image's FAT volume copied into DIR.
files() {
  mkdir -p "$3"
  MTOOLS_SKIP_CHECK=1 mcopy -s -n -m -i "$1@@$2" '::*' "$3/" 2>/dev/null
  rm -f "$3/INSTALL.COM" "$3/RETOOL.COM" "$3/PREPARE.COM" "$3/SDM2.COM" "$3/INSTALL.DAT"
}

# The whole installation, then a walk through the menu's screens, where most
# of the colours are: the help, the modify menu saving a selection that asks
# for its diskette, running it, the DOS commands screen.
{
  cat "$scenarios/install_whole.script"
  cat <<'SCRIPT'
type "sdm\r"
wait "Selection Number:"
key F1
wait "THE SLOTDISK DIRECTORY HELP"
key ESC
wait "Selection Number:"
key F5
wait "MODIFY MENU"
type "3"
wait "CHDIR\\SUB3"
type "Word Processor\rY\r\r\recho ran wp\rpause"
key ESC
wait "to Save changes"
key ENTER
wait-gone "to Save changes"
key ESC
wait "Selection Number:"
type "3\r"
wait "Insert the Word Processor"
key ENTER
wait "Strike a key when ready"
key SPACE
wait "Selection Number:"
key F4
wait "ENTER DOS COMMAND(S)"
type "ver"
key ESC
wait "to Send Commands"
key ENTER
wait "Selection Number:"
key F7
wait "Exit to DOS (Y/N) ?"
type "y"
wait "C>"
SCRIPT
} > install_whole_menu.script

for play in install_whole_menu install_retool_read_fault; do
  script=$scenarios/$play.script
  [ -f "$script" ] || script=$PWD/$play.script
  for build in real native; do
    run 0 new "$play-$build" --kit "$build"
    mkdir -p "screens-$play-$build"
    with_screens "$script" "$PWD/screens-$play-$build" > "$play-$build.script"
    run 0 boot "$play-$build" --script "$play-$build.script"
    files "$play-$build/card.img" 8704 "card-$play-$build"
    files "$play-$build/blank.img" 0 "diskette-$play-$build"
  done
  [ -n "$(ls "screens-$play-real"/*.png 2>/dev/null)" ] && [ -n "$(ls "screens-$play-native"/*.cells 2>/dev/null)" ] ||
    fail "$play: no screen was written"
  # Before the text is evened out below, so that its columns are the pictures'.
  same_colours "screens-$play-real" "screens-$play-native" ||
    fail "$play: a screen's colours differ between the builds"
  same_cells "screens-$play-real" "screens-$play-native" ||
    fail "$play: a screen's text memory differs between the builds"
  # The program files differ in size, and with them the free space DIR shows.
  sed -i 's/[0-9][0-9]* bytes free/N bytes free/' "screens-$play-real"/*.txt "screens-$play-native"/*.txt
  diff -r -x '*.png' -x '*.cells' "screens-$play-real" "screens-$play-native" > screens.diff ||
    { head -40 screens.diff; fail "$play: a screen differs between the builds"; }
  for what in card diskette; do
    [ -n "$(ls "$what-$play-real")" ] || fail "$play: no file on the $what"
    diff -r "$what-$play-real" "$what-$play-native" > files.diff ||
      { cat files.diff; fail "$play: a file on the $what differs between the builds"; }
  done
done
cmp -s "install_whole_menu-real/card.img" "install_whole_menu-native/card.img" &&
  fail "the two cards are the same image: the real programs were not on one of them"
echo ok
