#!/usr/bin/env python3
"""x86 instructions a second in DOSBox (cycles=max) on the tight-loop .COM.

TIGHTLP N runs N * 262147 instructions (tests/programs/asm/tight_loop.asm
says why). The host clock is read around each whole DOSBox run; DOSBox's own
start-up and exit, measured the same way on a .COM that only ends, is taken
off. With cycles=max DOSBox raises its cycle rate over the first second or
so, which a longer run (a larger N) weighs less.

Usage: bench/dosbox_speed.py [TIGHTLP.COM] [N]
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


def main() -> int:
    program = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/tests/dosbox/asm/TIGHTLP.COM")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
