# A host folder as the drive after the card: --folder for one run, [folders]
# in machine.ini for a lasting one; a folder that is not there is said at once.
. "$(dirname "$0")/lib.sh"
run 0 new m
mkdir progs docs
printf 'from the host\r\n' > progs/hello.txt
printf 'lasting\r\n' > docs/note.txt
cp m/machine.ini ini.before
cat > once.script <<'S'
wait "A>"
type "type d:hello.txt\r"
wait "from the host"
type "copy a:command.com d:\r"
wait "1 File(s) copied"
type "dir c:\r"
wait "bytes free"
expect "INSTALL  COM"
S
run 0 boot m --folder progs --script once.script
[ -f progs/COMMAND.COM ] || fail "COPY did not reach the host folder"
cmp -s ini.before m/machine.ini || fail "--folder changed machine.ini"
run 2 boot m --folder nowhere --script once.script
err_has "nowhere is not a folder"

# A lasting folder takes D:, the run's own the letter after it.
printf '[folders]\ndocs = %s/docs\n' "$(pwd)" >> m/machine.ini
cat > both.script <<'S'
wait "A>"
type "type d:note.txt\r"
wait "lasting"
type "type e:hello.txt\r"
wait "from the host"
S
run 0 boot m --folder progs --script both.script
grep -q '^docs = ' m/machine.ini || fail "[folders] was lost"
printf '[folders]\ngone = missing-folder\n' > extra.ini
sed '/^\[folders\]/,$d' m/machine.ini > m/machine.ini.new && cat extra.ini >> m/machine.ini.new && mv m/machine.ini.new m/machine.ini
run 2 boot m --script both.script
err_has "[folders] gone = missing-folder: no such folder"
exit 0
