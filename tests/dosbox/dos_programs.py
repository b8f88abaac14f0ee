#!/usr/bin/env python3
"""Real DOS programs in DOSBox and on our PC, with the same files and output.

Each case copies its programs (under their names in capitals) into a fresh
folder with a RUN.BAT that runs the case's commands, sends the last one's
output to STDOUT.TXT and writes its exit code to EXITCODE.TXT through IF
ERRORLEVEL (what a batch file of DOS 3 can see). DOSBox (headless, SDL's dummy drivers) runs RUN.BAT with the folder as
C:; our PC (`slotdisk boot M --folder DIR`) runs the same RUN.BAT on D:.
Checked: the exit code and STDOUT.TXT against the case's expectations where it
has them, the files left in the folder, and with --our-pc that both PCs
leave the same files with the same bytes.

Where DOSBox is not DOS:
- DOSBox's ECHO drops the blank before a redirection ("ECHO 7 >F" writes
  "7", DOS writes "7 "); RUN.BAT writes "ECHO 7>EXITCODE.TXT", the same
  on both.
- DOSBox's command line runs a batch file given with -c in place of the
  rest of the -c commands unless it is CALLed; DOS has no -c at all, so
  only the DOSBox side says CALL.
- DOSBox's command processor is built in (no COMMAND.COM file, no drive
  A: here) and it has no disk faults, CTRL-BREAK key or warm restart as a
  script gives them: the nasm programs that need those (CRIT, NEST, HOOK10,
  BREAK, REBOOT) and RUNAWAY, whose end DOSBox does not make as DOS does,
  run in the scenarios on our PC only.

Usage: dos_programs.py --bin DIR [--bin DIR...] --work DIR [--our-pc SLOTDISK]
       [--only NAME...]
"""
import argparse
import concurrent.futures
import dataclasses
import os
import pathlib
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
EXPECTED = HERE / "expected"
END_MARK = "RUN.BAT HAS ENDED"
SECONDS = 60  # a program that hangs fails its case after this long


@dataclasses.dataclass
class Case:
    name: str
    programs: list[str]
    run: str  # the command whose output and exit code are checked
    # programs: file names as built (the C++ ones in capitals, the nasm ones
    # in small letters); each is copied under its name in capitals, or
    # under the DOS name after "=" (BUILT=DOSNAME) where it is no 8.3 name.
    exit_code: int
    before: list[str] = dataclasses.field(default_factory=list)  # commands run first
    output: str | None = None  # STDOUT.TXT's expected bytes, a file in expected/
    files: dict[str, str] = dataclasses.field(default_factory=dict)  # left behind: name -> expected/ file


CASES = [
    # libstdc++'s containers, strings, algorithms and std::function, and argv.
    Case("cxxlib", ["CXXLIB.COM"], "CXXLIB one two  three", 42, output="cxxlib.txt"),
    # operator new with the heap used up: one line on standard error, code 255.
    Case("heap_exhausted", ["CXXLIB.COM"], "CXXLIB EXHAUST", 255, output="exhaust.txt"),
    # Create, write, read back, compare and delete a file; RESULT.TXT stays.
    Case("fileio", ["FILEIO.COM"], "FILEIO", 0, output="fileio.txt",
         files={"RESULT.TXT": "fileio_result.txt"}),
    # EXEC from x86 code: the child's output in the same redirected file,
    # its exit code through 4Dh to the parent and from the parent to COMMAND;
    # two levels deep, with the child's files; and a child that is not there.
    Case("exec", ["RUNCHILD.COM", "CXXLIB.COM"], "RUNCHILD CXXLIB.COM x  y", 42, output="runchild.txt"),
    Case("exec_nested", ["RUNCHILD.COM", "FILEIO.COM"], "RUNCHILD RUNCHILD.COM FILEIO.COM", 0,
         output="runchild_nested.txt", files={"RESULT.TXT": "fileio_result.txt"}),
    Case("exec_missing", ["RUNCHILD.COM"], "RUNCHILD NOSUCH.COM", 200, output="runchild_missing.txt"),
    # The .EXE layout (code in one segment, data, heap and stack in another):
    # the library test, and EXEC from an .EXE of an .EXE.
    Case("cxxlib_exe", ["CXXLIB.EXE"], "CXXLIB one two  three", 42, output="cxxlib.txt"),
    Case("exec_exe", ["RUNCHILD.EXE", "CXXLIB.EXE"], "RUNCHILD CXXLIB.EXE x  y", 42, output="runchild_exe.txt"),
    # Keys stuffed with INT 16h 05h reach the next program, scan codes and all.
    Case("typer", ["TYPER.COM", "READKEYS.COM"], "READKEYS", 0, before=["TYPER ab1 Z\\e\\r"],
         output="readkeys.txt"),
    # The BIOS buffer holds 15 keys; the 16th is refused.
    Case("typer_full", ["TYPER.COM"], "TYPER abcdefghijklmnopqrst", 1, output="typer_full.txt"),
    # No key waiting: the reader says so and ends with 2 instead of waiting.
    Case("no_keys", ["READKEYS.COM"], "READKEYS", 2, output="readkeys_empty.txt"),
    # Text written straight to B800h is what the BIOS reads back.
    Case("textmem", ["TEXTMEM.COM"], "TEXTMEM", 0, output="textmem.txt"),
    # A long run of compiled code (sorting, the heap, 32-bit arithmetic):
    # the same checksum as the host's own computation of it.
    Case("churn", ["CHURN.COM"], "CHURN 1000", 0, output="churn.txt"),
    # A tight loop (the benchmark's) ends with 0 and prints nothing.
    Case("tight_loop", ["tight_loop.com=TIGHTLP.COM"], "TIGHTLP 3", 0, output="empty.txt"),
    # The nasm programs: text memory written directly; a file written, read
    # back and kept (OUT.TXT) with exit code 3; an MZ .EXE of three segments
    # with relocations; a key found by each way of polling.
    Case("asm_b800", ["b800.com"], "B800", 0, output="empty.txt"),
    Case("asm_fileio", ["fileio.com"], "FILEIO", 3, output="asm_fileio.txt", files={"OUT.TXT": "asm_fileio_out.txt"}),
    Case("asm_reloc", ["reloc.exe"], "RELOC", 5, output="asm_reloc.txt"),
    Case("asm_poll_bios", ["poll.com", "TYPER.COM"], "POLL", 0, before=["TYPER k"], output="asm_poll.txt"),
    Case("asm_poll_direct", ["poll.com", "TYPER.COM"], "POLL D", 0, before=["TYPER k"], output="asm_poll.txt"),
    Case("asm_poll_status", ["poll.com", "TYPER.COM"], "POLL B", 0, before=["TYPER k"], output="asm_poll.txt"),
    # The menu shell's DOS program on a folder without its menu data: it
    # makes SDM3.DAT empty, draws the menu, takes selection 1 (typed ahead),
    # whose blank prompt flag asks for a diskette, and on ENTER writes the
    # batch the native menu shell writes for the same keys.
    Case("sdm_program", ["SDM2.COM", "TYPER.COM"], "SDM2", 0, before=["TYPER 1\\r\\r"], output="empty.txt",
         files={"SDM1.BAT": "sdm1_empty_menu.bat", "SDM3.DAT": "empty.txt"}),
]


def run_bat(case: Case) -> bytes:
    lines = ["@ECHO OFF", *case.before, f"{case.run} >STDOUT.TXT"]
    lines += [f"IF ERRORLEVEL {n} GOTO R{n}" for n in range(255, 0, -1)]
    lines += ["ECHO 0>EXITCODE.TXT", "GOTO END"]
    for n in range(255, 0, -1):
        lines += [f":R{n}", f"ECHO {n}>EXITCODE.TXT", "GOTO END"]
    lines += [":END", f"ECHO {END_MARK}"]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


DOSBOX_CONF = """[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[dos]
xms=false
ems=false
umb=false
keyboardlayout=none
"""


def prepare(case: Case, bins: list[pathlib.Path], folder: pathlib.Path) -> None:
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for program in case.programs:
        built, _, dos_name = program.partition("=")
        found = [b / built for b in bins if (b / built).is_file()]
        if not found:
            raise RuntimeError(f"{built} is not built (looked in {', '.join(map(str, bins))})")
        shutil.copyfile(found[0], folder / (dos_name or built.upper()))
    (folder / "RUN.BAT").write_bytes(run_bat(case))


def run_in_dosbox(case: Case, folder: pathlib.Path, work: pathlib.Path) -> str | None:
    conf = work / "dosbox.conf"
    conf.write_text(DOSBOX_CONF)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=str(work))
    command = ["dosbox", "-conf", str(conf), "-c", f'mount c "{folder}"', "-c", "c:",
               "-c", "call RUN.BAT", "-c", "exit"]
    try:
        with open(work / "dosbox.log", "wb") as log:
            subprocess.run(command, env=env, stdout=log, stderr=subprocess.STDOUT, timeout=SECONDS, check=True)
    except subprocess.TimeoutExpired:
        return f"DOSBox did not finish in {SECONDS} s (the program hangs?)"
    except subprocess.CalledProcessError as e:
        return f"DOSBox ended with status {e.returncode} (see {work / 'dosbox.log'})"
    return None


def run_on_our_pc(case: Case, folder: pathlib.Path, work: pathlib.Path, slotdisk: str) -> str | None:
    machine = work / "machine"
    shutil.rmtree(machine, ignore_errors=True)
    made = subprocess.run([slotdisk, "new", str(machine)], capture_output=True, text=True)
    if made.returncode != 0:
        return f"slotdisk new failed: {made.stderr.strip()}"
    script = work / "run.script"
    script.write_text(f'wait "A>"\ntype "d:\\r"\ntype "run.bat\\r"\nwait "{END_MARK}"\n')
    command = [slotdisk, "boot", str(machine), "--folder", str(folder), "--script", str(script),
               "--screen", str(work / "screen.txt")]
    try:
        booted = subprocess.run(command, capture_output=True, text=True, timeout=SECONDS)
    except subprocess.TimeoutExpired:
        return f"our PC did not finish in {SECONDS} s (the program hangs?)"
    if booted.returncode != 0:
        return f"slotdisk boot ended with status {booted.returncode}: {booted.stderr.strip()}"
    return None


def left_files(case: Case, folder: pathlib.Path) -> dict[str, bytes]:
    inputs = {(p.partition("=")[2] or p).upper() for p in case.programs} | {"RUN.BAT"}
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir()) if p.name.upper() not in inputs}


def check_side(case: Case, side: str, files: dict[str, bytes]) -> list[str]:
    problems = []
    rc = files.get("EXITCODE.TXT", b"").strip()
    if rc != str(case.exit_code).encode():
        problems.append(f"{side}: exit code {rc.decode(errors='replace') or '(none written)'}, "
                        f"not {case.exit_code}")
    if "STDOUT.TXT" not in files:
        problems.append(f"{side}: no STDOUT.TXT")
    elif case.output is not None:
        want = (EXPECTED / case.output).read_bytes()
        if files["STDOUT.TXT"] != want:
            problems.append(f"{side}: STDOUT.TXT is {files['STDOUT.TXT']!r}, not {want!r}")
    others = {n for n in files if n not in ("STDOUT.TXT", "EXITCODE.TXT")}
    if others != set(case.files):
        problems.append(f"{side}: left {sorted(others)}, not {sorted(case.files)}")
    for name, expected in case.files.items():
        want = (EXPECTED / expected).read_bytes()
        if name in files and files[name] != want:
            problems.append(f"{side}: {name} is {files[name]!r}, not {want!r}")
    return problems


def run_case(case: Case, bins: list[pathlib.Path], work: pathlib.Path, slotdisk: str | None) -> list[str]:
    work = work / case.name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    results = {}
    sides = [("DOSBox", run_in_dosbox)]
    if slotdisk:
        sides.append(("our PC", lambda c, f, w: run_on_our_pc(c, f, w, slotdisk)))
    problems = []
    for side, runner in sides:
        folder = work / ("dosbox" if side == "DOSBox" else "ourpc")
        prepare(case, bins, folder)
        failure = runner(case, folder, work)
        if failure:
            problems.append(f"{side}: {failure}")
            continue
        results[side] = left_files(case, folder)
        found = check_side(case, side, results[side])
        screen = work / "screen.txt"
        if found and side == "our PC" and screen.exists():
            # How a program ended early is said on the screen, not in its output.
            found += [f"our PC's screen: {line.strip()}" for line in screen.read_text(errors="replace").splitlines()
                      if "stopped" in line]
        problems += found
    if len(results) == 2 and results["DOSBox"] != results["our PC"]:
        for name in sorted(set(results["DOSBox"]) | set(results["our PC"])):
            a, b = results["DOSBox"].get(name), results["our PC"].get(name)
            if a != b:
                problems.append(f"{name} differs: DOSBox {a!r}, our PC {b!r}")
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", action="append", required=True, type=pathlib.Path)
    parser.add_argument("--work", required=True, type=pathlib.Path)
    parser.add_argument("--our-pc", metavar="SLOTDISK")
    parser.add_argument("--only", nargs="*")
    args = parser.parse_args()
    if not shutil.which("dosbox"):
        print("FAIL: dosbox is not installed (make deps installs it)")
        return 1
    cases = [c for c in CASES if not args.only or c.name in args.only]
    return run_all(cases, lambda c: run_case(c, args.bin, args.work, args.our_pc))


def run_all(cases, run) -> int:
    """Runs each case (four at once), prints what held and what did not, and
    gives the exit status: 1 when any case failed."""
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        runs = {c.name: pool.submit(run, c) for c in cases}
        for name, ran in runs.items():
            problems = ran.result()
            print(f"{'FAIL' if problems else 'ok  '} {name}")
            for p in problems:
                print(f"     {p}")
            failed += bool(problems)
    print(f"{len(cases) - failed} of {len(cases)} cases held")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
