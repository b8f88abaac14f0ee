#!/usr/bin/env python3
"""The kit's real DOS programs in DOSBox against the same programs on our PC.

RETOOL.COM runs in DOSBox on each DOS flavour's FORMAT.COM (taken from a
`slotdisk mkdos` diskette with mtools), on a folder without one and on a
folder holding an SFORMAT.COM of an earlier run; `slotdisk retool` runs the
native RETOOL on a copy of the same folder. Both must leave the same files
with the same bytes, end with the same exit code and print the same lines.
PREPARE.COM makes SUB1 to SUB16 on C:, leaves what is there (a directory,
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
       --probe-reports DIR [--only NAME...]
"""
import argparse
import concurrent.futures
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
        KitCase("prepare", "PREPARE.COM", "PREPARE c", exit_code=0,
                output="16 directories made on drive C:\r\n", left=sub_dirs),
        # A directory there keeps what it holds; a file of a directory's name stays a file.
        KitCase("prepare_some_there", "PREPARE.COM", "PREPARE C:", exit_code=0,
                given=(some := {"SUB3": None, "SUB3/KEEP.TXT": b"kept", "SUB5": b"a file"}),
                output="14 directories made on drive C:\r\n", left=prepared(some)),
        KitCase("prepare_all_there", "PREPARE.COM", "PREPARE c", exit_code=0, given=sub_dirs,
                output="0 directories made on drive C:\r\n", left=sub_dirs),
        KitCase("prepare_no_drive", "PREPARE.COM", "PREPARE", exit_code=1,
                output="Usage: PREPARE d   (d: the drive to prepare)\r\n", left={}),
        # Every call of the layer under the kit, as the native probe makes them.
        KitCase("system_probe", "PROBE.COM", "PROBE one  two", exit_code=7, output="",
                left={"PROBE.TXT": (probe_reports / "probe_expected.txt").read_bytes(),
                      "CHILD.TXT": (probe_reports / "probe_child_expected.txt").read_bytes()}),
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


def retool_lines(text: str) -> list[str]:
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line for line in lines if not any(p.fullmatch(line) for p in COPY_LINES)]


def run_case(case: KitCase, bins: list[pathlib.Path], work: pathlib.Path, slotdisk: str) -> list[str]:
    work = work / case.name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    program = next((b / case.program for b in bins if (b / case.program).is_file()), None)
    if program is None:
        return [f"{case.program} is not built (looked in {', '.join(map(str, bins))})"]

    folder = work / "dosbox"
    fill(folder, case.given)
    shutil.copyfile(program, folder / case.program)
    batch = dos_programs.Case(case.name, [case.program], case.run, 0)
    (folder / "RUN.BAT").write_bytes(dos_programs.run_bat(batch))
    failure = dos_programs.run_in_dosbox(batch, folder, work)
    if failure:
        return [f"DOSBox: {failure}"]
    result = tree(folder, {case.program, "RUN.BAT", STDOUT, EXITCODE})
    code = (folder / EXITCODE).read_bytes().strip().decode(errors="replace") if (folder / EXITCODE).exists() else ""
    output = (folder / STDOUT).read_bytes() if (folder / STDOUT).exists() else None
    if output is None:
        return [f"DOSBox: no {STDOUT}"]

    problems = []
    if case.left is not None:
        if code != str(case.exit_code):
            problems.append(f"exit code {code or '(none)'}, not {case.exit_code}")
        if output != case.output.encode():
            problems.append(f"printed {output!r}, not {case.output!r}")
        want = {k.upper(): v for k, v in case.left.items()}
        for name in sorted(set(result) | set(want)):
            if result.get(name, "absent") != want.get(name, "absent"):
                problems.append(f"{name}: {describe(result.get(name, 'absent'))}, "
                                f"not {describe(want.get(name, 'absent'))}")
        return problems

    ours = work / "ourpc"
    fill(ours, case.given)
    native = subprocess.run([slotdisk, "retool", str(ours)], capture_output=True, timeout=dos_programs.SECONDS)
    if native.returncode != int(code or -1):
        problems.append(f"exit code {code or '(none)'} in DOSBox, {native.returncode} on our PC")
    theirs, mine = retool_lines(output.decode("latin-1")), retool_lines(native.stdout.decode("latin-1"))
    if theirs != mine:
        problems.append(f"DOSBox printed {theirs}, our PC {mine}")
    native_result = tree(ours, set())
    for name in sorted(set(result) | set(native_result)):
        if result.get(name, "absent") != native_result.get(name, "absent"):
            problems.append(f"{name} differs: DOSBox {describe(result.get(name, 'absent'))}, "
                            f"our PC {describe(native_result.get(name, 'absent'))}")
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
    parser.add_argument("--only", nargs="*")
    args = parser.parse_args()
    for tool in ("dosbox", "mcopy"):
        if not shutil.which(tool):
            print(f"FAIL: {tool} is not installed (make deps installs it)")
            return 1
    args.work.mkdir(parents=True, exist_ok=True)
    todo = [c for c in cases(args.slotdisk, args.work, args.probe_reports) if not args.only or c.name in args.only]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        runs = {c.name: pool.submit(run_case, c, args.bin, args.work, args.slotdisk) for c in todo}
        for name, run in runs.items():
            problems = run.result()
            print(f"{'FAIL' if problems else 'ok  '} {name}")
            for p in problems:
                print(f"     {p}")
            failed += bool(problems)
    print(f"{len(todo) - failed} of {len(todo)} cases held")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
