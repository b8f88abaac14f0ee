#!/usr/bin/env python3
"""The kit's real DOS programs in DOSBox and on our PC against the native kit.

RETOOL.COM runs on each DOS flavour's FORMAT.COM (taken from a `slotdisk
mkdos` diskette with mtools), on a folder without one and on a folder
holding an SFORMAT.COM of an earlier run, in DOSBox (the folder as C:) and
with --our-pc also on our PC (`slotdisk boot --folder`, the folder as D:); `slotdisk retool`
runs the native RETOOL on a copy of the same folder. All must leave the
same files with the same bytes, end with the same exit code and print the
same lines.
PREPARE.COM makes SUB1 to SUB16 on the folder's drive, leaves what is there (a directory,
a file of that name) alone and says how many it made, as the native PREPARE
does (kit_test holds the native side of the same cases).

Where DOSBox is not DOS: RETOOL has the command processor COPY FORMAT.COM,
and DOSBox's COPY reports in its own words (" FORMAT.COM", "1 File(s)
copied." and "File format.com not found." where ours says "1 File(s)
copied" and "File not found"); those lines of COPY's are left out of the
comparison, RETOOL's own lines are all compared.

The probe (platform/system/tests) makes every call of the layer under the
kit; PROBE.COM in DOSBox must write the report the native probe writes.

Usage: kit_programs.py --slotdisk SLOTDISK --bin DIR [--bin DIR...] --work DIR
       --probe-reports DIR [--our-pc] [--only NAME...]
"""
import argparse
import dataclasses
import pathlib
import re
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import dos_programs  # noqa: E402  (RUN.BAT and the DOSBox run)

# What RUN.BAT (dos_programs.run_bat) leaves: the run's output and exit code.
STDOUT, EXITCODE = "STDOUT.TXT", "EXITCODE.TXT"
# What the command processor's COPY prints, in either PC's words.
COPY_LINES = [re.compile(p) for p in (
    r"\s*\d+ File\(s\) copied\.?", r"File not found", r"File \S+ not found\.", r"\s*FORMAT\.COM")]


@dataclasses.dataclass
class KitCase:
    name: str
    program: str  # RETOOL.COM, PREPARE.COM or PROBE.COM
    run: str
    # What the folder holds before the run: name -> bytes, or None for a directory.
    given: dict[str, bytes | None] = dataclasses.field(default_factory=dict)
    # The other programs' exit code, output and what the folder holds after
    # the run; RETOOL's come from our PC.
    exit_code: int | None = None
    output: str | None = None
    left: dict[str, bytes | None] | None = None
    left_on_our_pc: dict[str, bytes | None] = dataclasses.field(default_factory=dict)  # where our PC differs


def flavours(slotdisk: str) -> list[str]:
    usage = subprocess.run([slotdisk, "mkdos", "--help"], capture_output=True, text=True).stdout
    found = re.search(r"one of (.*?) \(default", usage)
    if not found:
        raise RuntimeError(f"no flavour list in `slotdisk mkdos --help`: {usage!r}")
    return [f.strip() for f in found.group(1).split(",")]


def format_com(slotdisk: str, flavour: str, work: pathlib.Path) -> bytes:
    image = work / f"{flavour}.img"
    subprocess.run([slotdisk, "mkdos", str(image), "--dos", flavour, "--force"], check=True, capture_output=True)
    out = work / f"{flavour}.FORMAT.COM"
    out.unlink(missing_ok=True)
    subprocess.run(["mcopy", "-n", "-i", str(image), "::FORMAT.COM", str(out)], check=True, capture_output=True)
    return out.read_bytes()


def cases(slotdisk: str, work: pathlib.Path, probe_reports: pathlib.Path) -> list[KitCase]:
    made = [KitCase(f"retool_{f}", "RETOOL.COM", "RETOOL", {"FORMAT.COM": format_com(slotdisk, f, work)})
            for f in flavours(slotdisk)]
    default_format = format_com(slotdisk, "pc-3.30", work)
    sub_dirs = {f"SUB{n}": None for n in range(1, 17)}
    prepared = lambda given: {**sub_dirs, **given}  # noqa: E731
    return made + [
        KitCase("retool_no_format", "RETOOL.COM", "RETOOL"),
        KitCase("retool_earlier_result", "RETOOL.COM", "RETOOL",
                {"FORMAT.COM": default_format, "SFORMAT.COM": b"an earlier run's"}),
        KitCase("prepare", "PREPARE.COM", "PREPARE {drive}", exit_code=0,
                output="16 directories made on drive {drive}:\r\n", left=sub_dirs),
        # A directory there keeps what it holds; a file of a directory's name stays a file.
        KitCase("prepare_some_there", "PREPARE.COM", "PREPARE {drive}:", exit_code=0,
                given=(some := {"SUB3": None, "SUB3/KEEP.TXT": b"kept", "SUB5": b"a file"}),
                output="14 directories made on drive {drive}:\r\n", left=prepared(some)),
        KitCase("prepare_all_there", "PREPARE.COM", "PREPARE {drive}", exit_code=0, given=sub_dirs,
                output="0 directories made on drive {drive}:\r\n", left=sub_dirs),
        KitCase("prepare_no_drive", "PREPARE.COM", "PREPARE", exit_code=1,
                output="Usage: PREPARE d   (d: the drive to prepare)\r\n", left={}),
        # Every call of the layer under the kit, as the native probe makes them.
        KitCase("system_probe", "PROBE.COM", "PROBE one  two", exit_code=7, output="",
                left={"PROBE.TXT": (probe_reports / "probe_expected.txt").read_bytes(),
                      "CHILD.TXT": (probe_reports / "probe_child_expected.txt").read_bytes()},
                # Our DOS has no 29h (parse a name into an FCB) yet, so the
                # FCBs of an x86 program's EXEC come blank there.
                left_on_our_pc={"CHILD.TXT": b"00 [           ]\r\n" * 2}),
    ]


def fill(folder: pathlib.Path, given: dict[str, bytes | None]) -> None:
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, content in given.items():
        path = folder / name
        if content is None:
            path.mkdir(parents=True, exist_ok=True)
        else:
            path.write_bytes(content)


def tree(folder: pathlib.Path, leave_out: set[str]) -> dict[str, bytes | None]:
    found = {}
    for p in sorted(folder.rglob("*")):
        name = p.relative_to(folder).as_posix()
        if name.upper() in leave_out:
            continue
        found[name.upper()] = None if p.is_dir() else p.read_bytes()
    return found


def lines_of(text: bytes, leave_out_copy: bool) -> list[str]:
    lines = text.decode("latin-1").replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line for line in lines if not (leave_out_copy and any(p.fullmatch(line) for p in COPY_LINES))]


@dataclasses.dataclass
class Run:
    code: str
    output: bytes
    left: dict[str, bytes | None]


# The two PCs a real program runs on: DOSBox with the folder as C:, our PC
# (`slotdisk boot --folder`, with --our-pc) with it as D:.
SIDES = [("DOSBox", "C", dos_programs.run_in_dosbox), ("our PC", "D", None)]


def run_real(case: KitCase, program: pathlib.Path, side: str, drive: str, runner, work: pathlib.Path,
             slotdisk: str) -> Run | str:
    work = work / side.replace(" ", "_")
    work.mkdir()
    folder = work / "folder"
    fill(folder, case.given)
    shutil.copyfile(program, folder / case.program)
    batch = dos_programs.Case(case.name, [case.program], case.run.format(drive=drive.lower()), 0)
    (folder / "RUN.BAT").write_bytes(dos_programs.run_bat(batch))
    failure = (runner(batch, folder, work) if runner
               else dos_programs.run_on_our_pc(batch, folder, work, slotdisk))
    if failure:
        return failure
    if not (folder / STDOUT).exists():
        return f"no {STDOUT}"
    code = (folder / EXITCODE).read_bytes().strip().decode(errors="replace") if (folder / EXITCODE).exists() else ""
    return Run(code, (folder / STDOUT).read_bytes(), tree(folder, {case.program, "RUN.BAT", STDOUT, EXITCODE}))


def compare_trees(got: dict, want: dict) -> list[str]:
    return [f"{name}: {describe(got.get(name, 'absent'))}, not {describe(want.get(name, 'absent'))}"
            for name in sorted(set(got) | set(want)) if got.get(name, "absent") != want.get(name, "absent")]


def run_case(case: KitCase, bins: list[pathlib.Path], work: pathlib.Path, slotdisk: str,
             our_pc: bool) -> list[str]:
    work = work / case.name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    program = next((b / case.program for b in bins if (b / case.program).is_file()), None)
    if program is None:
        return [f"{case.program} is not built (looked in {', '.join(map(str, bins))})"]

    native = None
    if case.left is None:
        # RETOOL's expectations: the native program's, through `slotdisk retool`.
        folder = work / "native"
        fill(folder, case.given)
        ran = subprocess.run([slotdisk, "retool", str(folder)], capture_output=True, timeout=dos_programs.SECONDS)
        native = Run(str(ran.returncode), ran.stdout, tree(folder, set()))

    problems = []
    for side, drive, runner in SIDES if our_pc else SIDES[:1]:
        run = run_real(case, program, side, drive, runner, work, slotdisk)
        if isinstance(run, str):
            problems.append(f"{side}: {run}")
            continue
        if native:
            want_code, want_left = native.code, native.left
            # DOSBox's COPY has its own words; our PC's COPY is the one `slotdisk retool` runs.
            got_lines, want_lines = (lines_of(run.output, side == "DOSBox"),
                                     lines_of(native.output, side == "DOSBox"))
        else:
            want = {**case.left, **(case.left_on_our_pc if side == "our PC" else {})}
            want_code, want_left = str(case.exit_code), {k.upper(): v for k, v in want.items()}
            got_lines, want_lines = run.output, case.output.format(drive=drive).encode()
        if run.code != want_code:
            problems.append(f"{side}: exit code {run.code or '(none)'}, not {want_code}")
        if got_lines != want_lines:
            problems.append(f"{side}: printed {got_lines}, not {want_lines}")
        problems += [f"{side}: {p}" for p in compare_trees(run.left, want_left)]
    return problems


def describe(content) -> str:
    if content is None:
        return "a directory"
    if isinstance(content, str):
        return content
    return f"{len(content)} bytes"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--slotdisk", required=True)
    parser.add_argument("--bin", action="append", required=True, type=pathlib.Path)
    parser.add_argument("--work", required=True, type=pathlib.Path)
    parser.add_argument("--probe-reports", required=True, type=pathlib.Path,
                        help="the folder of what the system probe writes (the native test checks the same files)")
    parser.add_argument("--our-pc", action="store_true", help="run the real programs on our PC too")
    parser.add_argument("--only", nargs="*")
    args = parser.parse_args()
    for tool in ("dosbox", "mcopy"):
        if not shutil.which(tool):
            print(f"FAIL: {tool} is not installed (make deps installs it)")
            return 1
    args.work.mkdir(parents=True, exist_ok=True)
    todo = [c for c in cases(args.slotdisk, args.work, args.probe_reports) if not args.only or c.name in args.only]
    return dos_programs.run_all(todo, lambda c: run_case(c, args.bin, args.work, args.slotdisk, args.our_pc))


if __name__ == "__main__":
    sys.exit(main())
