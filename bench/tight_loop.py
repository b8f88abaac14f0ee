#!/usr/bin/env python3
"""x86 instructions a second on the tight-loop .COM: DOSBox (cycles=max),
and our PC beside it when given the slotdisk command.

TIGHTLP N runs N * 262147 instructions (tests/programs/asm/tight_loop.asm
says why). The host clock is read around each whole run; the start-up and
exit, measured the same way on a .COM that only ends, is taken off. With
cycles=max DOSBox raises its cycle rate over the first second or so, which
a longer run (a larger N) weighs less. Our PC runs the .COM from a host
folder (slotdisk boot M --folder DIR) through a batch file.

Usage: bench/tight_loop.py [TIGHTLP.COM] [N] [--our-pc SLOTDISK]
       (default build/tests/dosbox/asm/TIGHTLP.COM, N = 4000)
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

INSTRUCTIONS_PER_ROUND = 1 + 65536 * 4 + 2
ONLY_ENDS = bytes([0xB8, 0x00, 0x4C, 0xCD, 0x21])  # mov ax, 4C00h; int 21h


def dosbox_seconds(folder: pathlib.Path, core: str, command: str) -> float:
    conf = folder / "dosbox.conf"
    conf.write_text(f"[sdl]\noutput=surface\n[cpu]\ncore={core}\ncycles=max\n"
                    "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=str(folder))
    start = time.perf_counter()
    subprocess.run(["dosbox", "-conf", str(conf), "-c", f'mount c "{folder / "c"}"', "-c", "c:",
                    "-c", command, "-c", "exit"],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=True)
    return time.perf_counter() - start


END_MARK = "TIGHTLP HAS ENDED"


def our_pc_seconds(folder: pathlib.Path, slotdisk: str, command: str) -> float:
    """One boot of a new machine that runs COMMAND from D:; None when the
    program did not run (its redirected output holds DOS's complaint)."""
    machine = folder / "machine"
    shutil.rmtree(machine, ignore_errors=True)
    subprocess.run([slotdisk, "new", str(machine)], stdout=subprocess.DEVNULL, check=True)
    (folder / "c" / "RUN.BAT").write_bytes(f"@ECHO OFF\r\n{command} >OUT.TXT\r\nECHO {END_MARK}\r\n".encode())
    script = folder / "run.script"
    script.write_text(f'wait "A>"\ntype "d:\\r"\ntype "run.bat\\r"\nwait "{END_MARK}"\n')
    start = time.perf_counter()
    subprocess.run([slotdisk, "boot", str(machine), "--folder", str(folder / "c"), "--script", str(script)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=True)
    seconds = time.perf_counter() - start
    said = (folder / "c" / "OUT.TXT").read_bytes()
    return None if said else seconds


def main() -> int:
    args = sys.argv[1:]
    slotdisk = None
    if "--our-pc" in args:
        at = args.index("--our-pc")
        slotdisk = args[at + 1]
        del args[at:at + 2]
    program = pathlib.Path(args[0] if args else "build/tests/dosbox/asm/TIGHTLP.COM")
    rounds = int(args[1]) if len(args) > 1 else 4000
    if not program.is_file():
        print(f"{program} is not built (make build)")
        return 1
    if not shutil.which("dosbox"):
        print("dosbox is not installed (make deps)")
        return 1
    instructions = rounds * INSTRUCTIONS_PER_ROUND + 2
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        (folder / "c").mkdir()
        shutil.copyfile(program, folder / "c" / "TIGHTLP.COM")
        (folder / "c" / "ENDS.COM").write_bytes(ONLY_ENDS)
        for core in ("auto", "dynamic"):
            start_up = min(dosbox_seconds(folder, core, "ENDS") for _ in range(3))
            loop = min(dosbox_seconds(folder, core, f"TIGHTLP {rounds}") for _ in range(2))
            net = loop - start_up
            print(f"DOSBox cycles=max core={core}: {instructions} instructions in {loop:.2f} s "
                  f"less {start_up:.2f} s start-up = {instructions / net / 1e6:.0f} million instructions/s")
        if slotdisk:
            start_up = min(our_pc_seconds(folder, slotdisk, "ENDS") or 0 for _ in range(3))
            loop = our_pc_seconds(folder, slotdisk, f"TIGHTLP {rounds}")
            if loop is None:
                print("our PC: TIGHTLP.COM did not run (it runs no x86 programs yet?): "
                      + (folder / "c" / "OUT.TXT").read_text(errors="replace").strip())
                return 1
            net = loop - start_up
            print(f"our PC: {instructions} instructions in {loop:.2f} s "
                  f"less {start_up:.2f} s start-up = {instructions / net / 1e6:.0f} million instructions/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
