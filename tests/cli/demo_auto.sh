# demo --auto under a script: the installation plays by itself into the menu
# of the new card, where the script's lines take over.
. "$(dirname "$0")/lib.sh"
cat > menu.script <<'SCRIPT'
wait "Selection Number:"
expect "THE SLOTDISK DIRECTORY"
key F7
wait "Exit to DOS (Y/N) ?"
type "y"
wait "C>"
type "dir sub16\r"
wait "bytes free"
SCRIPT
run 0 demo --auto --dir m --script menu.script --screen last.txt
err_has "slotdisk demo: second phase"
err_has "slotdisk demo: the card boots into the menu"
grep -q 'Directory of  C:\\SUB16' last.txt || { cat last.txt; fail "the script did not run in the menu"; }
[ -f m/card.img ] && [ -f m/blank.img ] || fail "no machine folder"
# A script whose text never comes fails as boot's do, with the screen.
printf 'wait "never shown"\n' > never.script
run 1 demo --auto --dir m2 --script never.script
err_has "never shown"
# An empty script plays only once the menu shows: the whole installation
# first, not a run that stops with the card between the phases.
: > empty.script
run 0 demo --auto --dir m3 --script empty.script
err_has "slotdisk demo: the card boots into the menu"
# Lines that need no running machine (a clock, a diskette change) wait for
# the menu too: the ejected drive A does not stop the second phase.
printf 'eject a\nadvance 1\n' > early.script
run 0 demo --auto --dir m4 --script early.script
err_has "slotdisk demo: the card boots into the menu"
