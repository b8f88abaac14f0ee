#!/usr/bin/env python3
"""The menu program (SDM2.COM) in DOSBox against `slotdisk sdm`, with the same keys.

SDM2.COM and SDM3.DAT come from the card as delivered (`slotdisk new`, read
with mtools). DOSBox runs SDM2.COM on a folder holding that SDM3.DAT under
PLAY.COM (key_player.asm), which stuffs the keys into the BIOS keyboard buffer
and takes the screen where the keys below say; `slotdisk sdm` plays the same
keys on a copy of the folder, waiting for each screen, and writes its screen
at the same points. The keys open the main help and leave it, open the modify
menu's help over selection 3 and leave it (the screen saved to SDM6.SCR and
put back), give selection 3 the title "Z" and save it (SDM3.DAT), and run
selection 3 (SDM1.BAT). The main help writes no SDM6.SCR: the main menu is
drawn again after it.

Checked: both PCs leave the same SDM1.BAT, SDM3.DAT and SDM6.SCR, byte for
byte, and these are what the keys ask for; DOSBox's screen after the modify
menu's help is SDM6.SCR's image, cell and attribute, and has the text of our
PC's screen at that point; the main menu came back after the main help on both.

Where DOSBox is not our PC:
- The clock: DOSBox's is the host's, our PC's a simulated 1988. Files'
  dates are not compared. The main menu draws its clock on row 1 only after
  its first look at the keyboard, and both screens are taken at that look,
  so row 1 is still blank on both; were the clock drawn earlier, row 1 of
  the main menu would have to be left out.
- DOSBox runs SDM2.COM alone; on our PC SDM.BAT runs it and then the batch
  the menu wrote. SDM1.BAT's bytes are compared, not what running it does.

Usage: menu_program.py --slotdisk SLOTDISK --player PLAY.COM --work DIR
"""
import argparse
import dataclasses
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import types

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import dos_programs  # noqa: E402  (RUN.BAT and DOSBox's settings)

SECTOR = 512
RECORD = 790  # one selection in SDM3.DAT; record 0 is the header
GROUP_MARK, SHOT_MARK = 0xFFFE, 0xFFFF  # key_player.asm's words
BUFFER_KEYS = 15  # the BIOS keyboard buffer's room


@dataclasses.dataclass
class Key:
    name: str  # as a script's `key NAME`, or one character to `type`
    word: int  # scan code << 8 | ASCII, as INT 16h returns it
    wait: str = ""  # our PC waits for this text on the screen before the next key
    wait_gone: str = ""  # ... or for this text to go
    shot: str = ""  # then the screen is taken: its name


KEYS = [
    Key("F1", 0x3B00, wait="THE SLOTDISK DIRECTORY HELP"),
    Key("ESC", 0x011B, wait_gone="THE SLOTDISK DIRECTORY HELP", shot="main_menu"),
    Key("F5", 0x3F00, wait="MODIFY MENU"),
    Key("3", 0x0433, wait="CHDIR\\SUB3"),
    Key("F1", 0x3B00, wait="MODIFY MENU HELP"),
    Key("ESC", 0x011B, wait_gone="MODIFY MENU HELP", shot="modify_menu"),
    Key("Z", 0x2C5A),
    Key("ESC", 0x011B, wait="to Save changes"),
    Key("ENTER", 0x1C0D, wait_gone="to Save changes"),
    Key("ESC", 0x011B, wait="Selection Number:"),
    Key("3", 0x0433),
    # The program ends once SDM1.BAT is written; on our PC SDM.BAT runs it
    # and then the program again, whose first menu has the notice lines
    # (a menu drawn again in the same run has not).
    Key("ENTER", 0x1C0D, wait="Welcome to your Slotdisk"),
]

# What each screen taken shows, whatever the other PC shows: the menu the
# help covered (the modify menu with selection 3's commands).
SHOWN = [
    ("main_menu", 1, "THE SLOTDISK DIRECTORY  Ver. B.01"),
    ("main_menu", 20, "Selection Number:"),
    ("modify_menu", 2, "MODIFY MENU"),
    ("modify_menu", 5, "Selection Number:\u258c3"),
    ("modify_menu", 10, "CHDIR\\SUB3"),
]

# What the keys ask for: selection 3's batch as delivered (lines 1 and 2,
# then back to the root and the menu), and its title "Z".
WANTED_BATCH = b"ECHO OFF\r\nC:\r\nCHDIR\\SUB3\r\nC:\r\nCD\\\r\nSDM\x1a"
TITLE_AT = 3 * RECORD
WORKING_FILES = ["SDM1.BAT", "SDM3.DAT", "SDM6.SCR"]
SAVED_HEADER = bytes([0xFD, 0x00, 0xB8, 0x00, 0x00, 0x00, 0x10])  # mark, B800:0000, 4096 bytes
SAVED_BYTES = 4096
TRAILING = " \xa0"  # a blank and an empty cell (FFh in CP437)


def delivered(slotdisk: str, work: pathlib.Path) -> dict[str, bytes]:
    machine = work / "machine"
    shutil.rmtree(machine, ignore_errors=True)
    subprocess.run([slotdisk, "new", str(machine)], check=True, capture_output=True)
    card = machine / "card.img"
    mbr = card.read_bytes()[:SECTOR]
    start = struct.unpack_from("<I", mbr, 0x1BE + 8)[0]  # the first partition's first sector
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    files = {}
    for name in ("SDM2.COM", "SDM3.DAT"):
        out = work / f"delivered.{name}"
        out.unlink(missing_ok=True)
        subprocess.run(["mcopy", "-n", "-i", f"{card}@@{start * SECTOR}", f"::{name}", str(out)],
                       check=True, capture_output=True, env=env)
        files[name] = out.read_bytes()
    return files


def keys_file() -> bytes:
    words, in_group = [], 0
    for key in KEYS:
        if in_group == BUFFER_KEYS:
            words.append(GROUP_MARK)
            in_group = 0
        words.append(key.word)
        in_group += 1
        if key.shot:
            words.append(SHOT_MARK)
            in_group = 0
    return b"".join(struct.pack("<H", w) for w in words)


def script(shots: pathlib.Path) -> str:
    lines = ['wait "Selection Number:"']
    for key in KEYS:
        lines.append(f'type "{key.name}"' if len(key.name) == 1 else f"key {key.name}")
        if key.wait:
            lines.append(f'wait "{key.wait}"')
        if key.wait_gone:
            lines.append(f'wait-gone "{key.wait_gone}"')
        if key.shot:
            lines.append(f'screen "{shots / key.shot}.txt"')
    return "".join(line.replace("\\", "\\\\") + "\n" for line in lines)


def fill(folder: pathlib.Path, sdm3: bytes) -> None:
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    (folder / "SDM3.DAT").write_bytes(sdm3)
    # Selection 3 changes into it (PREPARE makes it on the card).
    (folder / "SUB3").mkdir()


def run_in_dosbox(files: dict[str, bytes], player: pathlib.Path, work: pathlib.Path) -> list[str]:
    folder = work / "dosbox"
    fill(folder, files["SDM3.DAT"])
    (folder / "SDM2.COM").write_bytes(files["SDM2.COM"])
    shutil.copyfile(player, folder / "PLAY.COM")
    (folder / "KEYS.BIN").write_bytes(keys_file())
    (folder / "RUN.BAT").write_bytes(dos_programs.run_bat(types.SimpleNamespace(before=[], run="PLAY SDM2.COM")))
    failure = dos_programs.run_in_dosbox(None, folder, work)
    if failure:
        return [f"DOSBox: {failure}"]
    problems = []
    code = (folder / "EXITCODE.TXT").read_bytes().strip() if (folder / "EXITCODE.TXT").exists() else b""
    output = (folder / "STDOUT.TXT").read_bytes() if (folder / "STDOUT.TXT").exists() else b"(none)"
    if code != b"0" or output:
        problems.append(f"DOSBox: exit code {code.decode(errors='replace') or '(none)'}, printed {output!r}")
    return problems


def run_on_our_pc(slotdisk: str, sdm3: bytes, work: pathlib.Path) -> list[str]:
    folder = work / "ourpc"
    fill(folder, sdm3)
    shots = work / "ourpc-screens"
    shutil.rmtree(shots, ignore_errors=True)
    shots.mkdir()
    (work / "keys.script").write_text(script(shots))
    ran = subprocess.run([slotdisk, "sdm", str(folder), "--script", str(work / "keys.script")],
                         capture_output=True, text=True, timeout=dos_programs.SECONDS)
    if ran.returncode != 0:
        return [f"slotdisk sdm ended with status {ran.returncode}: {ran.stderr.strip()}"]
    return []


def left(folder: pathlib.Path) -> dict[str, bytes | None]:
    given = {"SDM2.COM", "PLAY.COM", "KEYS.BIN", "RUN.BAT", "STDOUT.TXT", "EXITCODE.TXT"}
    return {p.name.upper(): None if p.is_dir() else p.read_bytes() for p in sorted(folder.iterdir())
            if p.name.upper() not in given and not p.name.upper().startswith("SHOT")}


def rows(cells: bytes) -> list[str]:
    # As our PC's screen text has them: a 00h cell a blank, and no blanks or
    # empty cells (FFh) at a row's end.
    text = cells[:4000:2].replace(b"\x00", b" ").decode("cp437")
    return [text[r * 80:(r + 1) * 80].rstrip(TRAILING) for r in range(25)]


def compare_screens(dosbox: pathlib.Path, ourpc: pathlib.Path) -> list[str]:
    problems = []
    shots = {key.shot: n for n, key in enumerate((k for k in KEYS if k.shot), start=1)}
    taken = {}
    for name, n in shots.items():
        shot = dosbox / f"SHOT{n}.BIN"
        if not shot.exists():
            problems.append(f"DOSBox took no screen {name}")
            continue
        taken[name] = shot.read_bytes()
        got = rows(taken[name])
        want = (ourpc / f"{name}.txt").read_text(encoding="utf-8").split("\n")[:25]
        want = [line.rstrip(TRAILING) for line in want]
        for r in range(25):
            if got[r] != want[r]:
                problems.append(f"{name} row {r + 1}: DOSBox {got[r]!r}, our PC {want[r]!r}")
    for name, row, text in SHOWN:
        if name in taken and text not in rows(taken[name])[row - 1]:
            problems.append(f"{name}: row {row} lacks {text!r}:\n" + "\n".join(rows(taken[name])))
    saved = dosbox / "SDM6.SCR"
    if "modify_menu" in taken and saved.exists() and saved.read_bytes()[7:] != taken["modify_menu"]:
        problems.append("DOSBox's screen after the modify menu's help is not SDM6.SCR's image:\n"
                        + "\n".join(rows(taken["modify_menu"])))
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--slotdisk", required=True)
    parser.add_argument("--player", required=True, type=pathlib.Path, help="PLAY.COM (key_player.asm)")
    parser.add_argument("--work", required=True, type=pathlib.Path)
    args = parser.parse_args()
    for tool in ("dosbox", "mcopy"):
        if not shutil.which(tool):
            print(f"FAIL: {tool} is not installed (make deps installs it)")
            return 1
    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)
    files = delivered(args.slotdisk, args.work)

    problems = run_in_dosbox(files, args.player, args.work) + run_on_our_pc(args.slotdisk, files["SDM3.DAT"], args.work)
    if not problems:
        got = {"DOSBox": left(args.work / "dosbox"), "our PC": left(args.work / "ourpc")}
        wanted_dat = bytearray(files["SDM3.DAT"])
        wanted_dat[TITLE_AT] = ord("Z")
        for side, found in got.items():
            if set(found) != {*WORKING_FILES, "SUB3"}:
                problems.append(f"{side} left {sorted(found)}, not {sorted({*WORKING_FILES, 'SUB3'})}")
            if found.get("SDM1.BAT") != WANTED_BATCH:
                problems.append(f"{side}'s SDM1.BAT is {found.get('SDM1.BAT')!r}, not {WANTED_BATCH!r}")
            if found.get("SDM3.DAT") != bytes(wanted_dat):
                problems.append(f"{side}'s SDM3.DAT is not the delivered one with selection 3's title Z")
            saved = found.get("SDM6.SCR") or b""
            if len(saved) != len(SAVED_HEADER) + SAVED_BYTES or not saved.startswith(SAVED_HEADER):
                problems.append(f"{side}'s SDM6.SCR is {len(saved)} bytes starting {saved[:7].hex()}, "
                                f"not {len(SAVED_HEADER) + SAVED_BYTES} starting {SAVED_HEADER.hex()}")
        for name in WORKING_FILES:
            a, b = got["DOSBox"].get(name), got["our PC"].get(name)
            if a != b:
                at = next((i for i, (x, y) in enumerate(zip(a or b"", b or b"")) if x != y), None)
                problems.append(f"{name} differs: DOSBox {len(a or b'')} bytes, our PC {len(b or b'')} bytes, "
                                f"first difference at {at}")
        problems += compare_screens(args.work / "dosbox", args.work / "ourpc-screens")
    for p in problems:
        print(f"FAIL {p}")
    if not problems:
        print("ok   SDM2.COM in DOSBox writes the SDM1.BAT, SDM3.DAT and SDM6.SCR of `slotdisk sdm` "
              "for the same keys, and both help screens give back the screen they covered")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
