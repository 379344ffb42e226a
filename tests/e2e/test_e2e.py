"""End-to-end runs of the built program: each case drives the real program
through the snapshot driver (scripts/norvane_driver.py: a private Xvfb
display, the keyboard) over a memory image, and checks what it saved, copied
and showed.

    tests/e2e/run [CASE...]   builds first, runs the cases named (all by
                              default); results stay in <build>/tests/e2e/results/

Prints one line per case and a closing "N passed, M failed"; exits non-zero
when any case failed. Every check of a case is made, so that one run reports
every difference.
"""

from __future__ import annotations

import difflib
import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "scripts"))
import norvane_driver as driver  # noqa: E402

ROOT = driver.ROOT
BUILD = driver.BUILD
EXPECTED = ROOT / "tests" / "expected"
IMAGES = BUILD / "tests" / "e2e" / "images"
RESULTS = BUILD / "tests" / "e2e" / "results"


def expected(name: str) -> str:
    return (EXPECTED / name).read_text()


class EndToEnd(unittest.TestCase):
    maxDiff = None

    # Running the program ----------------------------------------------------

    def snap(self, name: str, image: Path | None = None, env: dict | None = None,
             **options) -> Path | None:
        """Runs the program through the driver with results in RESULTS/NAME and
        its messages in RESULTS/NAME.log; gives the results directory, or
        None after noting that the run failed."""
        out = RESULTS / name
        with open(RESULTS / f"{name}.log", "w") as run_log:
            def note(message: str) -> None:
                print(message, file=run_log, flush=True)

            try:
                full_env = driver.image_environment(image) if image is not None else {}
                full_env.update(env or {})
                driver.Snapshot(out=out, env=full_env, log=note, **options).run()
            except driver.Failure as failure:
                note(f"error: {failure}")
                with self.subTest("the run"):
                    self.fail(f"the snapshot of {name} failed: {failure}")
                return None
        return out

    # Checks (each one noted and the case going on when it fails) ------------

    def same(self, path: Path, want: str) -> None:
        """PATH holds exactly WANT; else the difference, expected to got."""
        with self.subTest(path.name):
            self.assertTrue(path.is_file(), f"no {path.name}")
            got = path.read_text(errors="replace")
            if got != want:
                diff = difflib.unified_diff(want.splitlines(keepends=True), got.splitlines(keepends=True),
                                            "expected", path.name)
                self.fail(f"{path.name} differs from what was expected:\n" + "".join(list(diff)[2:30]))

    def exit_code_is(self, out: Path, code: int) -> None:
        with self.subTest("exit code"):
            path = out / "exit-code"
            got = path.read_text().strip() if path.exists() else "none"
            self.assertEqual(got, str(code), f"exit code {got}, expected {code}")

    def absent(self, *paths: Path) -> None:
        for path in paths:
            with self.subTest(f"no {path.name}"):
                self.assertFalse(path.exists(), f"unexpected {path.name}")

    def picture(self, path: Path) -> None:
        """A screenshot that shows something: a PNG of more than a handful of colours."""
        with self.subTest(path.name):
            done = subprocess.run(["identify", "-format", "%k", str(path)], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, f"no picture {path.name}")
            colours = int(done.stdout)
            self.assertGreater(colours, 8, f"{path.name} is nearly blank ({colours} colours)")

    def message_is(self, out: Path, caption: str, text: str) -> None:
        """A message box came up and nothing else: its Ctrl+C copy (caption,
        text, its one button), its picture, exit code 0."""
        self.same(out / "message.txt", driver.message_box_copy(caption, text))
        self.picture(out / "message.png")
        self.exit_code_is(out, 0)
        self.absent(out / "tree.txt", out / "window.png")

    def example_window_is_whole(self, out: Path) -> None:
        """The main window came up over the example machine, and everything it
        gave is exactly the example's."""
        self.same(out / "tree.txt", expected("example-tree.txt"))
        self.same(out / "summary.txt", expected("example-summary.txt"))
        self.picture(out / "window.png")
        self.picture(out / "about.png")
        self.exit_code_is(out, 0)
        self.absent(out / "message.txt")

    # Cases -------------------------------------------------------------------

    def test_example_machine(self):
        out = self.snap("example", IMAGES / "example.img")
        if out:
            self.example_window_is_whole(out)

    def test_sample_machine(self):
        out = self.snap("sample", IMAGES / "sample.img")
        if out:
            self.same(out / "tree.txt", expected("sample-tree.txt"))
            self.same(out / "summary.txt", expected("sample-summary.txt"))
            self.picture(out / "window.png")
            self.exit_code_is(out, 0)

    def test_no_rsdp(self):
        out = self.snap("no-rsdp", IMAGES / "no-rsdp.img")
        if out:
            self.message_is(out, "Message", "RSDP PTR not found!")

    def test_no_access_image_missing(self):
        out = self.snap("no-access-image", env={
            "LD_LIBRARY_PATH": str(BUILD / "winio" / "image"),
            "NORVANE_MEMORY_IMAGE": str(RESULTS / "there-is-no.img")})
        if out:
            self.message_is(out, "ERROR", "WinIO Initialize Error!")

    def test_real_library(self):
        """The library the program was built with, reading /dev/mem: where that
        cannot be read (CI: no /dev/mem), the start-up failure; where it can,
        this machine's own tables, or its lack of an RSDP in 0xF0000-0xFFFFF
        (UEFI)."""
        out = self.snap("real-library")
        if not out:
            return
        if not os.access("/dev/mem", os.R_OK):
            self.message_is(out, "ERROR", "WinIO Initialize Error!")
            return
        self.exit_code_is(out, 0)
        if (out / "tree.txt").exists():
            self.assertRegex((out / "tree.txt").read_text(), r"(?m)^   RSDP:000f[0-9a-f]{4}$",
                             "no RSDP line in this machine's tree")
        else:
            message = (out / "message.txt").read_text() if (out / "message.txt").exists() else ""
            self.assertIn("\nRSDP PTR not found!\n", message,
                          'neither a tree nor "RSDP PTR not found!" on this machine')

    def test_two_saves_append(self):
        out = self.snap("two-saves", IMAGES / "example.img", saves=2)
        if out:
            self.same(out / "tree.txt", expected("example-tree.txt") * 2)
            self.exit_code_is(out, 0)

    def test_single_instance(self):
        """A second copy started while the first is up is refused and leaves the
        first undisturbed; a copy started after the first has ended runs
        normally."""
        def second_copy(first: driver.Snapshot) -> None:
            out = self.snap("instance-second", IMAGES / "example.img")
            if out:
                self.message_is(out, "Message", "This program already opened!")

        out = self.snap("instance-first", IMAGES / "example.img", while_up=second_copy)
        if out:
            self.example_window_is_whole(out)
        out = self.snap("instance-after", IMAGES / "example.img")
        if out:
            self.example_window_is_whole(out)


# --- The runner ---------------------------------------------------------------

class CaseResult(unittest.TestResult):
    """Prints one line per case, with what failed under it."""

    def __init__(self):
        super().__init__()
        self.passed = 0
        self.failed = 0
        self._problems: list[str] = []
        self._start = 0.0

    def startTest(self, test):
        super().startTest(test)
        self._problems = []
        self._start = time.monotonic()

    def _note(self, test, err):
        if err is not None:
            kind, value, _ = err
            text = str(value) if issubclass(kind, AssertionError) else f"{kind.__name__}: {value}"
            self._problems.append(text)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._note(test, err)

    def addError(self, test, err):
        super().addError(test, err)
        self._note(test, err)

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        self._note(subtest, err)

    def stopTest(self, test):
        super().stopTest(test)
        name = test.id().rsplit(".", 1)[-1].removeprefix("test_")
        seconds = time.monotonic() - self._start
        if self._problems:
            self.failed += 1
            print(f"FAIL  {name} ({seconds:.0f} s)")
            for problem in self._problems:
                print("      " + problem.replace("\n", "\n      "))
        else:
            self.passed += 1
            print(f"PASS  {name} ({seconds:.0f} s)")
        sys.stdout.flush()


def norvane_running_for(uids: set[int]) -> str | None:
    """A running copy of Norvane of one of these users, described, or None."""
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            if (proc / "comm").read_text().strip() != "norvane" or proc.stat().st_uid not in uids:
                continue
            if ") Z" in (proc / "stat").read_text():
                continue
            command = (proc / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        return f"pid {proc.name}: {command.strip()}"
    return None


def cases(wanted: list[str]) -> unittest.TestSuite:
    """The cases named (all when none are), in the order they are written."""
    names = [name for name in vars(EndToEnd) if name.startswith("test_")]
    unknown = set(wanted) - {name.removeprefix("test_") for name in names}
    if unknown:
        raise driver.Failure(f"no such case: {', '.join(sorted(unknown))}")
    return unittest.TestSuite(EndToEnd(name) for name in names
                              if not wanted or name.removeprefix("test_") in wanted)


def main(wanted: list[str]) -> int:
    try:
        suite = cases(wanted)
        driver.need_packages(*driver.X_PACKAGES)
        driver.build_main()
    except driver.Failure as failure:
        driver.log(f"error: {failure}")
        return 1
    # The program lets one copy run per user, so a copy left running (by the
    # user or by another test run) would turn every case into its refusal.
    other = norvane_running_for({os.getuid()})
    if other:
        driver.log(f"error: Norvane already runs for this user ({other}); close it first")
        return 1
    subprocess.run(["rm", "-rf", str(RESULTS)], check=True)
    RESULTS.mkdir(parents=True)

    result = CaseResult()
    suite.run(result)
    print(f"{result.passed} passed, {result.failed} failed")
    return 0 if result.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
