#!/usr/bin/env python3
"""INSTALL.EXE on DOSBox's own DOS: the box for a DOS not booted from drive A.

DOSBox boots no diskette (COMSPEC is Z:\\COMMAND.COM), so INSTALL C, with a
blank hard disk image as the BIOS's first fixed disk (for the checks before
that one), must show that box, end with exit code 1 and change nothing: not
the folder mounted as C:, not the disk image. DUMP.COM (screen_dump.asm)
writes the screen to SCREEN.BIN after the run.

Usage: install_program.py --install INSTALL.EXE --dump DUMP.COM --work DIR
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import types

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import dos_programs  # noqa: E402  (RUN.BAT and DOSBox's settings)

BOX = [
    "       ********************************************************************",
    "       *  DOS must be booted from drive A in order to run INSTALL.        *",
    "       *  Please insert your DOS System diskette in drive A and reboot.   *",
    "       ********************************************************************",
]
DISK_BYTES = 20 * 4 * 17 * 512  # the card's geometry, as `slotdisk new` makes it


def screen_rows(cells: bytes) -> list[str]:
    return [cells[r * 160:(r + 1) * 160:2].decode("cp437").rstrip() for r in range(25)]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--install", required=True, type=pathlib.Path)
    parser.add_argument("--dump", required=True, type=pathlib.Path)
    parser.add_argument("--work", required=True, type=pathlib.Path)
    args = parser.parse_args()
    if not shutil.which("dosbox"):
        print("FAIL: dosbox is not installed (make deps installs it)")
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    folder = args.work / "c"
    folder.mkdir(parents=True)
    shutil.copyfile(args.install, folder / "INSTALL.EXE")
    shutil.copyfile(args.dump, folder / "DUMP.COM")
    run = dos_programs.run_bat(types.SimpleNamespace(before=[], run="INSTALL C"))
    # The screen as INSTALL left it: before RUN.BAT's own last line.
    (folder / "RUN.BAT").write_bytes(run.replace(b":END\r\n", b":END\r\nDUMP\r\n"))
    disk = args.work / "disk.img"
    disk.write_bytes(bytes(DISK_BYTES))
    given = {p.name: p.read_bytes() for p in folder.iterdir()}

    conf = args.work / "dosbox.conf"
    conf.write_text(dos_programs.DOSBOX_CONF)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=str(args.work))
    command = ["dosbox", "-conf", str(conf), "-c", f'mount c "{folder}"',
               "-c", f'imgmount 2 "{disk}" -size 512,17,4,20 -t hdd -fs none',
               "-c", "c:", "-c", "call RUN.BAT", "-c", "exit"]
    with open(args.work / "dosbox.log", "wb") as log:
        subprocess.run(command, env=env, stdout=log, stderr=subprocess.STDOUT, timeout=dos_programs.SECONDS,
                       check=True)

    problems = []
    exit_file = folder / "EXITCODE.TXT"
    code = exit_file.read_bytes().strip() if exit_file.exists() else b""
    if code != b"1":
        problems.append(f"exit code {code.decode(errors='replace') or '(none written)'}, not 1")
    dump = folder / "SCREEN.BIN"
    rows = screen_rows(dump.read_bytes()) if dump.exists() else []
    if rows[1:5] != BOX:
        problems.append("the screen is not the box:\n" + "\n".join(rows))
    for name, data in given.items():
        if (folder / name).read_bytes() != data:
            problems.append(f"{name} changed")
    made = {p.name for p in folder.iterdir()} - set(given) - {"STDOUT.TXT", "EXITCODE.TXT", "SCREEN.BIN"}
    if made:
        problems.append(f"files made: {sorted(made)}")
    if disk.read_bytes() != bytes(DISK_BYTES):
        problems.append("the hard disk image changed")
    for p in problems:
        print(f"FAIL {p}")
    if not problems:
        print("ok   INSTALL.EXE shows the box for a DOS not booted from drive A and changes nothing")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
