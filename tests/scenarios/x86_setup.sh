# Sourced by the x86_*.setup files: the machine `slotdisk new` makes, with
# the nasm test programs (tests/programs/asm, as the build made them) in a
# host folder that [folders] makes drive D:.
"$SLOTDISK" new "$MACHINE"
programs=$(dirname "$SLOTDISK")/../tests/programs/asm
mkdir "$MACHINE/progs"
cp "$programs"/*.com "$programs"/*.exe "$MACHINE/progs/"
printf '[folders]\nprogs = progs\n' >> "$MACHINE/machine.ini"
