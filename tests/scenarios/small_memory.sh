# Shared by the *_small_memory.setup files: LEAVE.COM (tests/programs/asm,
# as the build made it) in a host folder that [folders] makes the drive
# after the card. A script starts it before the kit: "leave 212" holds all
# memory but the 212 KiB PC-DOS 2.10 leaves a program on a PC with 256 KiB
# (the kernel, its buffers and tables and the resident COMMAND.COM take
# some 29 KiB, a usual CONFIG.SYS and a small resident program some 15 more).

# add_leave_drive: after `slotdisk new`.
add_leave_drive() {
  mkdir "$MACHINE/progs"
  cp "$(dirname "$SLOTDISK")/../tests/programs/asm/leave.com" "$MACHINE/progs/"
  printf '[folders]\nprogs = progs\n' >> "$MACHINE/machine.ini"
}
