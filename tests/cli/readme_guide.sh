# The README's user guide: every command it shows after "$ " runs, in order,
# in one folder, with `slotdisk` being the one under test.
. "$(dirname "$0")/lib.sh"
readme=$(dirname "$0")/../../README.md
mkdir bin
ln -s "$(realpath "$slotdisk")" bin/slotdisk
PATH=$(pwd)/bin:$PATH
export PATH
sed -n '/^## User guide/,/^## [^#]/p' "$readme" | sed -n 's/^    \$ //p' > commands.txt
[ "$(wc -l < commands.txt)" -ge 5 ] || fail "the guide lost its commands"
while IFS= read -r command; do
  sh -c "$command" >out.txt 2>err.txt || { cat out.txt err.txt; fail "the guide's command failed: $command"; }
done < commands.txt
