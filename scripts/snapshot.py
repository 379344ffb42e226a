"""Runs the built program as a person would, on a private virtual X display,
and keeps what it showed:

  scripts/snapshot [--saves N] [--while-up COMMAND] [--select ROWS] [--table ROWS] [--namespace]
                   [--namespace-filter TEXT] [--no-build] [--program FILE]
                   [--dump DUMP [--boot-log LOG]] [--find TEXT] [--findings] [IMAGE] OUTDIR

IMAGE: a raw physical-memory image served by the image-backed libwinio.so
(see scripts/with-image); without it the program uses the library it was
built with, reading this machine's /dev/mem.

When the main window comes up: OUTDIR/window.png; the summary pane's text,
reached by Tab from the tree, Ctrl+A and Ctrl+C, in OUTDIR/summary.txt;
the status line's, by one more Tab, in OUTDIR/status.txt;
File > Save (Alt+F, S) and the save dialog into OUTDIR/tree.txt (N times, 1
by default; the program appends); Help > About (Alt+H, A), OUTDIR/about.png,
OK by Enter; then File > Exit (Alt+F, E). --while-up runs COMMAND (with bash)
while the main window is up, before all that, and fails the run when COMMAND
fails.
When a message box comes up instead: its caption and text, through its
Ctrl+C copy, in OUTDIR/message.txt; OUTDIR/message.png; then Enter.
--select selects the node ROWS rows below the tree's root by the arrow keys
while the main window is up (on the sample machine 5 is the DSDT), then
keeps OUTDIR/selected.png and the details line, copied by Tab, Ctrl+A and
Ctrl+C, in OUTDIR/details.txt.
--table opens the window of the node ROWS rows below the root by Enter,
then keeps OUTDIR/table.png, its fields (Ctrl+A, Ctrl+C) in
OUTDIR/fields.txt and its checks (Shift+Tab, Ctrl+A, Ctrl+C) in
OUTDIR/checks.txt, and closes it by Escape.
--namespace opens the namespace window (Ctrl+Shift+N), types FILTER into its
filter field when one is given (--namespace-filter), then keeps
OUTDIR/namespace.png and its rows (Ctrl+A, Ctrl+C) in OUTDIR/namespace.txt,
and closes it by Escape.
--dump starts the program on another machine's tables (norvane DUMP
[LOG]), with --boot-log its boot log.
--find opens Find in Tables (Ctrl+Shift+F), types TEXT, and keeps
OUTDIR/find.png and the results (Ctrl+A, Ctrl+C) in OUTDIR/find.txt.
--findings opens Boot Log Findings (Ctrl+Shift+L) and keeps
OUTDIR/findings.png and the findings (Ctrl+A, Ctrl+C) in OUTDIR/findings.txt.
--no-build skips the build (for callers that have just built).
--program runs FILE (an installed or unpacked package's program) instead of
the build's.
Always: OUTDIR/exit-code with the program's exit code, and its output in
OUTDIR/program.log.

Fails, saying why, when the program crashes, hangs (a step takes longer
than SNAPSHOT_TIMEOUT seconds, 20 by default), or shows neither window.
The display is an Xvfb server of the script's own, with its own authority
file, ended with the script; the user's display is not touched. The driver
itself is scripts/norvane_driver.py.
"""

import argparse
import sys
from pathlib import Path

import norvane_driver as driver

USAGE = ("scripts/snapshot [--saves N] [--while-up COMMAND] [--select ROWS] [--table ROWS] [--namespace] "
         "[--namespace-filter TEXT] [--no-build] "
         "[--program FILE] [--dump DUMP [--boot-log LOG]] [--find TEXT] [--findings] [IMAGE] OUTDIR")


def select(rows: int, out: Path):
    """A while_up step: selects the node ROWS rows below the root, keeps the
    window's picture in OUT/selected.png and the details line in OUT/details.txt."""
    def step(snapshot: driver.Snapshot) -> None:
        snapshot.select_node(rows)
        picture = snapshot.display.steady_screenshot(snapshot.window, "the main window with a node selected",
                                                     check=lambda: snapshot.must_run("the picture"))
        (out / "selected.png").write_bytes(picture)
        (out / "details.txt").write_text(snapshot.copy_details() + "\n")
    return step


def namespace(text: str | None, out: Path):
    """A while_up step: opens the namespace window, types TEXT into its
    filter when given, keeps its picture in OUT/namespace.png and its rows in
    OUT/namespace.txt, and closes it."""
    def step(snapshot: driver.Snapshot) -> None:
        window = snapshot.open_namespace()
        if text:
            snapshot.filter_namespace(window, text)
        picture = snapshot.display.steady_screenshot(window, "the namespace window",
                                                     check=lambda: snapshot.must_run("the picture"))
        (out / "namespace.png").write_bytes(picture)
        (out / "namespace.txt").write_text(snapshot.copy_namespace(window).rstrip("\n") + "\n")
        snapshot.display.focus(window)
        snapshot.display.keys("Escape")
        snapshot.wait_gone("the namespace window", window)
    return step


def table(rows: int, out: Path):
    """A while_up step: opens the window of the node ROWS rows below the
    root, keeps its picture in OUT/table.png, its fields in OUT/fields.txt
    and its checks in OUT/checks.txt, and closes it."""
    def step(snapshot: driver.Snapshot) -> None:
        window = snapshot.open_table(rows)
        picture = snapshot.display.steady_screenshot(window, "the table window",
                                                     check=lambda: snapshot.must_run("the picture"))
        (out / "table.png").write_bytes(picture)
        (out / "fields.txt").write_text(snapshot.copy_fields(window) + "\n")
        (out / "checks.txt").write_text(snapshot.copy_checks(window) + "\n")
        snapshot.close_table(window)
    return step


def find(text: str, out: Path):
    """A while_up step: Find in Tables with TEXT typed; keeps its picture in
    OUT/find.png and the results in OUT/find.txt, and closes it."""
    def step(snapshot: driver.Snapshot) -> None:
        window = snapshot.open_find()
        results = snapshot.find(window, text)
        picture = snapshot.display.steady_screenshot(window, "the Find in Tables window",
                                                     check=lambda: snapshot.must_run("the picture"))
        (out / "find.png").write_bytes(picture)
        (out / "find.txt").write_text(results + "\n")
        snapshot.close_window(window, "the Find in Tables window")
    return step


def findings(out: Path):
    """A while_up step: Boot Log Findings; keeps its picture in
    OUT/findings.png and the findings in OUT/findings.txt, and closes it."""
    def step(snapshot: driver.Snapshot) -> None:
        window = snapshot.open_findings()
        picture = snapshot.display.steady_screenshot(window, "the Boot Log Findings window",
                                                     check=lambda: snapshot.must_run("the picture"))
        (out / "findings.png").write_bytes(picture)
        (out / "findings.txt").write_text(snapshot.copy_findings(window) + "\n")
        snapshot.close_window(window, "the Boot Log Findings window")
    return step


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(prog="scripts/snapshot", usage=USAGE, add_help=False)
    parser.add_argument("--saves", type=int, default=1)
    parser.add_argument("--while-up", dest="while_up")
    parser.add_argument("--select", type=int)
    parser.add_argument("--table", type=int)
    parser.add_argument("--namespace", action="store_true")
    parser.add_argument("--namespace-filter", dest="namespace_filter")
    parser.add_argument("--no-build", dest="no_build", action="store_true")
    parser.add_argument("--program", type=Path)
    parser.add_argument("--dump", type=Path)
    parser.add_argument("--boot-log", dest="boot_log", type=Path)
    parser.add_argument("--find")
    parser.add_argument("--findings", action="store_true")
    parser.add_argument("paths", nargs="+")
    options = parser.parse_args(argv)
    if options.saves < 0 or len(options.paths) > 2 or any(
            rows is not None and rows < 1 for rows in (options.select, options.table)) or (
            options.boot_log is not None and options.dump is None):
        parser.print_usage(sys.stderr)
        return 2
    image = Path(options.paths[0]) if len(options.paths) == 2 else None
    out = Path(options.paths[-1])

    try:
        driver.need_packages(*driver.X_PACKAGES)
        if not options.no_build:
            driver.build_main()
        # The build, when wanted, came first: nothing builds inside the timed run.
        snapshot = driver.Snapshot(out=out, saves=options.saves)
        if options.program is not None:
            snapshot.program = options.program
        if image is not None:
            snapshot.env = driver.image_environment(image)
        if options.dump is not None:
            snapshot.args = [str(options.dump)] + ([str(options.boot_log)] if options.boot_log else [])
        steps = []
        if options.while_up is not None:
            steps.append(driver.shell_command(options.while_up))
        if options.select is not None:
            steps.append(select(options.select, out))
        if options.table is not None:
            steps.append(table(options.table, out))
        if options.namespace or options.namespace_filter is not None:
            steps.append(namespace(options.namespace_filter, out))
        if options.find is not None:
            steps.append(find(options.find, out))
        if options.findings:
            steps.append(findings(out))
        if steps:
            snapshot.while_up = lambda s: [step(s) for step in steps]
        snapshot.run()
    except driver.Failure as failure:
        driver.log(f"error: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
