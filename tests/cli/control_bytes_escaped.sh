# Control bytes from machine.ini and scripts reach error messages escaped:
# they neither drive the terminal nor cut the message short.
. "$(dirname "$0")/lib.sh"
printf 'power-off\n' > off.script
run 0 new m
cp m/machine.ini ini.good
no_esc() {
  if LC_ALL=C grep -q "$(printf '\033')" err.txt; then fail "an ESC reached standard error"; fi
}

printf '[pc]\nvideo = \033[31mred\000more\n' > m/machine.ini
run 2 boot m --script off.script
err_has 'video must be colour or mono, not "\x1B[31mred\x00more"'
no_esc

cp ini.good m/machine.ini
printf 'bogus\033]2;title\007\n' > bad.script
run 2 boot m --script bad.script
err_has 'bogus\x1B]2;title\x07'
no_esc

run 2 boot "m$(printf '\033')[2J"
err_has 'm\x1B[2J'
no_esc
exit 0
