# Each usage error ends with status 2 and says what is wrong on standard error,
# with nothing on standard output; --help and --version end with status 0.
. "$(dirname "$0")/lib.sh"
run 0 new m
printf 'keep' > kept.img
printf 'power-off\n' > off.script

# STATUS | what standard error holds | the arguments
while IFS='|' read -r want message args; do
  [ -n "$want" ] || continue
  # shellcheck disable=SC2086 # the arguments are words
  run "$want" $args
  err_has "$message"
  [ ! -s out.txt ] || { cat out.txt; fail "slotdisk $args wrote to standard output"; }
done <<'TABLE'
2|usage: slotdisk COMMAND [ARGS]|
2|slotdisk: unknown command "frob"|frob
2|slotdisk boot: missing argument|boot
2|(slotdisk boot --help tells more)|boot
2|slotdisk boot: unexpected argument "n"|boot m n
2|slotdisk boot: unknown option --bogus|boot m --bogus
2|slotdisk boot: --script needs a value|boot m --script
2|slotdisk boot: no machine folder none|boot none
2|slotdisk boot: none.script: no such script|boot m --script none.script
2|slotdisk new: --mono takes no value|new d --mono=yes
2|slotdisk new: --floppy-drives must be a number from 1 to 4|new d --floppy-drives 5
2|slotdisk new: --card-heads must be a number from 2 to 16|new d --card-heads four
2|slotdisk new: unknown DOS flavour "pc-9.99" (known: pc-1.10|new d --dos pc-9.99
2|slotdisk mkdos: unknown DOS flavour "x"|mkdos x.img --dos=x
2|slotdisk mkdos: kept.img exists (--force replaces it)|mkdos kept.img
2|slotdisk mkdos: kept.img is not a diskette image (4 bytes); --force replaces only|mkdos kept.img --force
2|slotdisk mkblank: kept.img is not a diskette image|mkblank kept.img --force
2|slotdisk boot: --screen needs a file name|boot m --screen= --script off.script
2|slotdisk sdm: --screen needs a file name|sdm m --screen=
2|slotdisk demo: --dir needs a folder name|demo --dir=
2|slotdisk mkblank: --size must be 360, 720, 1200 or 1440|mkblank b.img --size 100
2|slotdisk mkblank: --size must be a number from 1 to 100000|mkblank b.img --size=
2|slotdisk mkblank: unexpected argument "c.img"|mkblank b.img c.img
2|slotdisk demo: unexpected argument "m"|demo m
2|slotdisk demo: --script needs --auto|demo --script off.script
2|slotdisk retool: no folder|retool none
2|slotdisk retool: unexpected argument "n"|retool m n
2|slotdisk sdm: no folder|sdm none
2|slotdisk sdm: none.script: no such script|sdm m --script none.script
2|slotdisk sdm: --mono takes no value|sdm m --mono=1
TABLE
# An empty word given as a name is a usage error, not a path nobody can make.
run 2 boot m --screen '' --script off.script
err_has "slotdisk boot: --screen needs a file name"
run 2 mkdos ''
err_has "slotdisk mkdos: FILE is empty"
[ ! -s out.txt ] || fail "an empty name wrote to standard output"

[ ! -e d ] && [ ! -e x.img ] && [ ! -e b.img ] || fail "a usage error left a file behind"
[ "$(cat kept.img)" = keep ] || fail "a usage error replaced an image"

# Help goes to standard output, whatever else the line holds.
for command in boot serve demo mkblank retool mkdos new; do
  run 0 $command --help
  head -n 1 out.txt | grep -q "^usage: slotdisk $command" || { cat out.txt; fail "$command --help gave no usage"; }
  run 0 $command -h
done
run 0 --help
# The commands in the order a user meets them.
order=$(sed -n 's/^  \([a-z]*\)  .*/\1/p' out.txt | tr '\n' ' ')
[ "$order" = "new boot serve install demo sdm retool mkdos mkblank " ] || { cat out.txt; fail "the general help's order: $order"; }
run 0 --version
grep -q "^slotdisk [0-9]" out.txt || { cat out.txt; fail "--version said no version"; }

# A bad machine.ini names the file and its line; a missing image names the image.
cp m/machine.ini good.ini
sed 's/^floppy_drives = .*/floppy_drives = 9/' good.ini > m/machine.ini
line=$(grep -n '^floppy_drives' m/machine.ini | cut -d: -f1)
run 2 boot m --script off.script
err_has "machine.ini:$line:"
cp good.ini m/machine.ini
printf 'stray line\n' >> m/machine.ini
run 2 boot m --script off.script
err_has "machine.ini:$(wc -l < m/machine.ini):"
cp good.ini m/machine.ini
for image in dos.img card.img; do
  mv m/$image m/moved
  run 2 boot m --script off.script
  err_has "cannot open disk image $work/m/$image"
  mv m/moved m/$image
done
run 0 boot m --script off.script
exit 0
[ ! -e m/SDM3.DAT ] || fail "a usage error of sdm wrote SDM3.DAT"
