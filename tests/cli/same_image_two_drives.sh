# machine.ini putting one image file in A and B (also through a link) is refused.
. "$(dirname "$0")/lib.sh"
run 0 new m
ln -s dos.img m/link.img
printf '[b]\nimage = link.img\n' > b.ini
sed '/^\[b\]/,/^image/d' m/machine.ini > m/ini.tmp
cat b.ini m/ini.tmp > m/machine.ini
printf 'power-off\n' > off.script
run 2 boot m --script off.script
err_has "is already in drive A"
exit 0
