#!/usr/bin/env python3
"""x86 instructions a second on the tight-loop .COM: DOSBox (cycles=max),
and our PC beside it when given the slotdisk command.

TIGHTLP N (tight_loop.com under a DOS name) runs N * 262147 instructions
(tests/programs/asm/tight_loop.asm says why). The host clock is read around each whole run; the start-up and
exit, measured the same way on a .COM that only ends, is taken off. With
cycles=max DOSBox raises its cycle rate over the first second or so, which
a longer run (a larger N) weighs less. Our PC runs the .COM from a host
folder (slotdisk boot M --folder DIR) through a batch file.

Usage: bench/tight_loop.py [tight_loop.com] [N] [--our-pc SLOTDISK]
       (default build/tests/programs/asm/tight_loop.com, N = 4000)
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


END_MARK = "TIGHTLP HAS ENDED"


def write_run_bat(folder: pathlib.Path, command: str) -> None:
    """RUN.BAT runs COMMAND; OUT.TXT stays empty only if it ran and ended
    with exit code 0 (an ending for a runaway program says something)."""
    (folder / "c" / "RUN.BAT").write_bytes(
        (f"@ECHO OFF\r\n{command} >OUT.TXT\r\n"
         "IF ERRORLEVEL 1 ECHO ended with an exit code other than 0>>OUT.TXT\r\n"
         f"ECHO {END_MARK}\r\n").encode())


def ran_cleanly(folder: pathlib.Path, who: str, command: str) -> None:
    said = (folder / "c" / "OUT.TXT").read_text(errors="replace").strip()
    if said:
        raise SystemExit(f"{who}: {command} did not run as it should: {said}")


def dosbox_seconds(folder: pathlib.Path, core: str, command: str) -> float:
    conf = folder / "dosbox.conf"
    conf.write_text(f"[sdl]\noutput=surface\n[cpu]\ncore={core}\ncycles=max\n"
                    "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n")
    write_run_bat(folder, command)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=str(folder))
    start = time.perf_counter()
    subprocess.run(["dosbox", "-conf", str(conf), "-c", f'mount c "{folder / "c"}"', "-c", "c:",
                    "-c", "call RUN.BAT", "-c", "exit"],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=True)
    seconds = time.perf_counter() - start
    ran_cleanly(folder, f"DOSBox core={core}", command)
    return seconds


def our_pc_seconds(folder: pathlib.Path, slotdisk: str, command: str) -> float:
    """One boot of a new machine (made before the clock starts) that runs
    COMMAND from D:."""
    machine = folder / "machine"
    shutil.rmtree(machine, ignore_errors=True)
    subprocess.run([slotdisk, "new", str(machine)], stdout=subprocess.DEVNULL, check=True)
    write_run_bat(folder, command)
    script = folder / "run.script"
    script.write_text(f'wait "A>"\ntype "d:\\r"\ntype "run.bat\\r"\nwait "{END_MARK}"\n')
    start = time.perf_counter()
    subprocess.run([slotdisk, "boot", str(machine), "--folder", str(folder / "c"), "--script", str(script)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=True)
    seconds = time.perf_counter() - start
    ran_cleanly(folder, "our PC", command)
    return seconds


def main() -> int:
    args = sys.argv[1:]
    slotdisk = None
    if "--our-pc" in args:
        at = args.index("--our-pc")
        slotdisk = args[at + 1]
        del args[at:at + 2]
    program = pathlib.Path(args[0] if args else "build/tests/programs/asm/tight_loop.com")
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
            start_up = min(our_pc_seconds(folder, slotdisk, "ENDS") for _ in range(3))
            loop = our_pc_seconds(folder, slotdisk, f"TIGHTLP {rounds}")
            net = loop - start_up
            print(f"our PC: {instructions} instructions in {loop:.2f} s "
                  f"less {start_up:.2f} s start-up = {instructions / net / 1e6:.0f} million instructions/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
