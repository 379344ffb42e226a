"""Drives the built program as a person would, on a private virtual X display.

Shared by scripts/snapshot (the command-line tool that scripts/run and
scripts/check-package call), tests/e2e/ (the end-to-end cases) and
scripts/capture-sample (which needs only the waiting and the paths).

Everything is reached by keyboard, the way a person without a mouse would:
the menus by their mnemonics (Alt+F then S for File > Save, Alt+H then A for
Help > About, Alt+F then E for File > Exit), the About box's OK button by
Enter (it is the default button), the summary pane by Tab from the tree and
the status line by Tab from the summary pane, and windows by their titles
through xdotool (the main window's is "Norvane", or "Norvane — acpi.txt"
while another machine's dump shows). A table is selected by arrow keys from the tree's root; its
details line comes between the summary pane and the status line (Tab passes
it by while the root is selected and it is empty). Nothing depends on where a
widget stands in the window.

Every wait goes through wait_until(), bounded by a timeout; every process and
temporary directory started here is ended in a finally block.
"""

from __future__ import annotations

import os
import pwd
import re
import resource
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Mapping, Optional, Sequence

ROOT = Path(__file__).resolve().parent.parent
LIB_SH = ROOT / "scripts" / "lib.sh"
# As scripts/lib.sh: NORVANE_BUILD_DIR, else build/ in the repository.
BUILD = Path(os.environ.get("NORVANE_BUILD_DIR") or ROOT / "build").absolute()

# The X tools the driver runs (Debian packages).
X_PACKAGES = ("xvfb", "xauth", "xdotool", "x11-utils", "xclip", "imagemagick", "fonts-dejavu-core")

# Seconds that one step (a window coming up, a menu opening, the program
# ending) may take before the run counts as hung.
DEFAULT_TIMEOUT = float(os.environ.get("SNAPSHOT_TIMEOUT") or 20)

# The main window's title: "Norvane", or "Norvane — NAME" while the dump NAME shows.
MAIN_TITLE = "Norvane( — .+)?"

# The files a snapshot leaves in its output directory.
RESULT_FILES = ("tree.txt", "summary.txt", "status.txt", "status-details.txt", "window.png", "about.png", "message.txt",
                "message.png", "exit-code", "program.log", "failure.png")


class Failure(Exception):
    """The run did not go as a person's would; the message says what happened."""


class WaitTimeout(Failure):
    """A bounded wait ran out."""


def log(message: str) -> None:
    print(message, file=sys.stderr, flush=True)


def wait_until(predicate: Callable[[], object], timeout: float, what: str,
               check: Optional[Callable[[], None]] = None, interval: float = 0.1):
    """Calls predicate every interval seconds until it gives a true value, and
    returns that value. check, when given, runs before each try and may raise
    to end the wait early (the program ended, say). Raises WaitTimeout naming
    what was awaited when timeout seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        if check is not None:
            check()
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"{what}: not within {timeout:g} s")
        time.sleep(interval)


# --- scripts/lib.sh ----------------------------------------------------------
# The shell library stays the one place for installing packages, building
# and the facts the shell scripts share; Python reaches its functions here.

def lib_sh(script: str, *args: str, capture_messages: bool = True) -> str:
    """Runs a bash SCRIPT with scripts/lib.sh loaded and ARGS as $1, $2, ...;
    gives what it printed on stdout. When it fails, Failure carries its last
    message; with capture_messages=False its messages go straight to stderr
    (a build's progress) and Failure says only what failed."""
    done = subprocess.run(["bash", "-c", '. "$0" || exit 1\n' + script, str(LIB_SH), *args],
                          stdout=subprocess.PIPE, text=True,
                          stderr=subprocess.PIPE if capture_messages else None)
    messages = [line for line in (done.stderr or "").splitlines() if line.strip()]
    if done.returncode != 0:
        last = messages[-1].removeprefix("error: ") if messages else ""
        raise Failure(last or f"scripts/lib.sh: {script.split()[0]} {' '.join(args)} failed")
    return done.stdout


def need_packages(*packages: str) -> None:
    lib_sh('need_packages "$@"', *packages, capture_messages=False)


def build_main(*targets: str) -> None:
    lib_sh('build_main "$@"', *targets, capture_messages=False)


def image_environment(image: Path) -> dict[str, str]:
    """The environment that makes the program read IMAGE through the
    image-backed libwinio.so: lib.sh's use_memory_image, checks included."""
    text = lib_sh('use_memory_image "$1" && printf "%s\\0%s" "$NORVANE_MEMORY_IMAGE" "$LD_LIBRARY_PATH"',
                  str(image))
    memory_image, library_path = text.split("\0")
    return {"NORVANE_MEMORY_IMAGE": memory_image, "LD_LIBRARY_PATH": library_path}


def message_box_copy(caption: str, text: str, informative: str = "") -> str:
    """What Ctrl+C copies from one of the program's message boxes."""
    return lib_sh('message_box_copy "$@"', caption, text, informative)


# --- The display -------------------------------------------------------------

class Display:
    """A private Xvfb server with an authority file of its own, and the X
    tools that drive it. The user's own display is never touched. Use it as
    a context manager: the server ends and its files go on leaving."""

    def __init__(self, timeout: float = DEFAULT_TIMEOUT, screen: str = "1280x1024x24"):
        self.timeout = timeout
        self.screen = screen
        self.tmp = Path(tempfile.mkdtemp(prefix="norvane-display-"))
        self.xauthority = self.tmp / "xauthority"
        self.name = ""
        self._server: Optional[subprocess.Popen] = None

    def __enter__(self) -> "Display":
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _start(self) -> None:
        cookie = secrets.token_hex(16)
        self.xauthority.touch(mode=0o600)
        # Xvfb takes every cookie in the file it is given; the entry under the
        # server's real display name, for the clients, follows once it is known.
        self._xauth("add", ":0", ".", cookie)
        read_end, write_end = os.pipe()
        try:
            with open(self.tmp / "xvfb.log", "wb") as server_log:
                self._server = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-auth", str(self.xauthority), "-nolisten", "tcp",
                     "-noreset", "-screen", "0", self.screen],
                    stdin=subprocess.DEVNULL, stdout=server_log, stderr=server_log, pass_fds=(write_end,))
            os.close(write_end)
            write_end = -1
            os.set_blocking(read_end, False)
            got = bytearray()

            def display_number():
                try:
                    got.extend(os.read(read_end, 64))
                except BlockingIOError:
                    pass
                if b"\n" in got:
                    return got.split(b"\n")[0].decode()
                if self._server.poll() is not None:
                    raise Failure("Xvfb did not start: " + (self.tmp / "xvfb.log").read_text(errors="replace"))
                return None

            self.name = ":" + wait_until(display_number, self.timeout, "Xvfb to start")
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        self._xauth("add", self.name, ".", cookie)

    def _xauth(self, *args: str) -> None:
        subprocess.run(["xauth", "-q", "-f", str(self.xauthority), *args], check=True)

    def close(self) -> None:
        if self._server is not None:
            self._server.terminate()
            try:
                self._server.wait(timeout=self.timeout)
            except subprocess.TimeoutExpired:
                self._server.kill()
                self._server.wait()
            self._server = None
        shutil.rmtree(self.tmp, ignore_errors=True)

    @property
    def env(self) -> dict[str, str]:
        """What a client needs to reach this display."""
        return {"DISPLAY": self.name, "XAUTHORITY": str(self.xauthority)}

    def run(self, *command: str, input: Optional[bytes] = None, check: bool = False) \
            -> subprocess.CompletedProcess:
        """Runs an X tool against this display, bounded by the timeout."""
        try:
            return subprocess.run(command, input=input, capture_output=True, check=check,
                                  timeout=self.timeout, env={**os.environ, **self.env})
        except subprocess.TimeoutExpired:
            raise Failure(f"{command[0]} did not answer within {self.timeout:g} s") from None
        except subprocess.CalledProcessError as e:
            raise Failure(f"{' '.join(command)}: {e.stderr.decode(errors='replace').strip()}") from None

    # Windows --------------------------------------------------------------

    def window_named(self, regex: str) -> Optional[str]:
        """The first visible window whose whole title REGEX matches."""
        found = self.windows_named(regex)
        return found[0] if found else None

    def windows_named(self, regex: str) -> list[str]:
        """Every visible window whose whole title REGEX matches."""
        return [w.decode() for w in
                self.run("xdotool", "search", "--onlyvisible", "--name", f"^({regex})$").stdout.split()]

    def _window_info(self, window: str) -> str:
        return self.run("xwininfo", "-id", window).stdout.decode(errors="replace")

    def viewable(self, window: str) -> bool:
        return "Map State: IsViewable" in self._window_info(window)

    def menu_open(self) -> bool:
        """Whether a pop-up menu shows: Qt's menus are override-redirect windows."""
        for window in self.run("xdotool", "search", "--onlyvisible", "--name", ".*").stdout.split():
            if "Override Redirect State: yes" in self._window_info(window.decode()):
                return True
        return False

    # Keyboard and clipboard -----------------------------------------------

    def focus(self, window: str) -> None:
        # A window manager would do this; without one, a focus that does not
        # take shows later as keys that did nothing, and that step fails.
        try:
            self.run("xdotool", "windowfocus", "--sync", window)
        except Failure:
            pass

    def keys(self, *keys: str) -> None:
        self.run("xdotool", "key", "--clearmodifiers", *keys, check=True)

    def type(self, text: str) -> None:
        self.run("xdotool", "type", "--delay", "5", text, check=True)

    def set_clipboard(self, text: str) -> None:
        """Puts TEXT on the clipboard (xclip serves it until another client
        takes the clipboard, or the display ends)."""
        try:
            subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(), check=True,
                           timeout=5, env={**os.environ, **self.env}, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        except (subprocess.TimeoutExpired, subprocess.CalledProcessError):
            raise Failure("xclip could not set the clipboard") from None

    def clipboard(self) -> str:
        """The clipboard's text as a shell's $(...) gives it (trailing line
        ends dropped), or "" when nothing holds it."""
        try:
            done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                  timeout=5, env={**os.environ, **self.env})
        except subprocess.TimeoutExpired:
            return ""
        return done.stdout.decode(errors="replace").rstrip("\n") if done.returncode == 0 else ""

    # Pictures -------------------------------------------------------------

    def screenshot(self, window: str) -> bytes:
        done = self.run("import", "-window", window, "png:-")
        if done.returncode != 0 or not done.stdout:
            raise Failure(f"could not take a screenshot of window {window}")
        return done.stdout

    def steady_screenshot(self, window: str, what: str, check: Optional[Callable[[], None]] = None) -> bytes:
        """A screenshot once two in a row agree: the window has finished painting."""
        last = [self.screenshot(window)]

        def agrees():
            shot = self.screenshot(window)
            same = shot == last[0]
            last[0] = shot
            return shot if same else None

        return wait_until(agrees, self.timeout, f"a steady picture of {what}", check=check)


# --- The program -------------------------------------------------------------

@dataclass
class Snapshot:
    """One run of the program as a person would run it, keeping what it showed
    in OUT:

    - the main window: window.png (the tree expanded), summary.txt (the
      summary pane's text through Ctrl+A, Ctrl+C), status.txt (the status
      line's, the same way), tree.txt (File > Save, `saves` times; the
      program appends), about.png (Help > About, then OK), then File > Exit;
    - a message box instead: message.txt (its caption, text and informative
      line through its Ctrl+C copy), message.png, then Enter;
    - always: exit-code and program.log (its output); failure.png, the whole
      screen, when the run fails.

    while_up runs while the main window is up, before all that; the run fails
    when it raises. Raises Failure when the program crashes, hangs (a step
    takes longer than timeout seconds) or shows neither window.
    """
    out: Path
    program: Path = field(default_factory=lambda: BUILD / "ui" / "norvane")
    # The program's command line after its name (another machine's dump).
    args: Sequence[str] = ()
    # Put in front of the program's environment (the memory image, say).
    env: Mapping[str, str] = field(default_factory=dict)
    saves: int = 1
    while_up: Optional[Callable[["Snapshot"], None]] = None
    # File descriptors the program inherits.
    pass_fds: Sequence[int] = ()
    # Called with the program's process right after it started.
    started: Optional[Callable[[subprocess.Popen], None]] = None
    # An ordinary user account to run the program as (the driver is root then).
    user: Optional[str] = None
    # The program's file size limit in bytes (ulimit -f), when it has one.
    file_size_limit: Optional[int] = None
    timeout: float = DEFAULT_TIMEOUT
    log: Callable[[str], None] = log
    # The virtual screen, as Xvfb takes it: WIDTHxHEIGHTxDEPTH.
    screen: str = "1280x1024x24"

    display: Optional[Display] = field(default=None, init=False)
    process: Optional[subprocess.Popen] = field(default=None, init=False)
    # The main window's id while it is up.
    window: Optional[str] = field(default=None, init=False)
    program_env: dict = field(default_factory=dict, init=False)

    # The run ------------------------------------------------------------------

    def run(self) -> int:
        """Runs the program; gives its exit code."""
        if not os.access(self.program, os.X_OK):
            raise Failure(f"no program at {self.program}")
        self.out.mkdir(parents=True, exist_ok=True)
        self.out = self.out.resolve()
        for name in RESULT_FILES:
            (self.out / name).unlink(missing_ok=True)
        failed = True
        try:
            with Display(self.timeout, self.screen) as self.display:
                try:
                    self._start_program()
                    code = self._drive()
                    failed = False
                    return code
                finally:
                    if failed:
                        self._keep_failure_picture()
                    self._end_program()
        finally:
            self.display = None

    def _drive(self) -> int:
        first, window = self._first_window()
        if first != "main":
            self.log(f"snapshot: a message box came up: {first}")
            self._message_box(window)
            return self._finish("dismissing the message box")

        self.log("snapshot: the main window came up")
        self.window = window
        if self.while_up is not None:
            self.while_up(self)
            self.must_run("the command run while the window was up")
            if self.display.window_named(MAIN_TITLE) is None:
                raise Failure("the main window went away while the command ran")
        self._main_window(window)
        return self._finish("File > Exit")

    # The program's process ----------------------------------------------------

    def _start_program(self) -> None:
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(self.display.env)
        env["QT_QPA_PLATFORM"] = "xcb"
        # Qt's own file dialog keeps its history under the configuration directory.
        env["XDG_CONFIG_HOME"] = str(self.display.tmp / "config")
        as_user = self._user_login(env) if self.user is not None else {}
        env.update(self.env)
        self.program_env = env
        limit = self.file_size_limit

        def limit_file_size() -> None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))

        # The program starts with SIGXFSZ as the system sets it (subprocess
        # restores it): whether it survives a write past the limit is its own doing.
        with open(self.out / "program.log", "wb") as program_log:
            self.process = subprocess.Popen([str(self.program), *self.args], env=env, stdin=subprocess.DEVNULL,
                                            stdout=program_log, stderr=subprocess.STDOUT,
                                            pass_fds=tuple(self.pass_fds), restore_signals=True,
                                            preexec_fn=limit_file_size if limit is not None else None,
                                            **as_user)
        if self.started is not None:
            self.started(self.process)

    def _user_login(self, env: dict) -> dict:
        """Makes ENV that of a login of the user's, with a copy of the display's
        cookie and a configuration directory of its own; gives Popen's
        arguments for becoming that user."""
        try:
            entry = pwd.getpwnam(self.user)
        except KeyError:
            raise Failure(f"no user {self.user}") from None
        own = self.display.tmp / "user"
        own.mkdir(mode=0o700)
        self.display.tmp.chmod(0o711)
        xauthority = own / "xauthority"
        shutil.copyfile(self.display.xauthority, xauthority)
        (own / "config").mkdir()
        # A lock place of the run's own, the user's (see tests/e2e/test_e2e.py).
        lock = own / "lock"
        lock.mkdir(mode=0o700)
        # The session's runtime directory, as logind would make it, where the
        # machine has none for this user.
        runtime = Path(f"/run/user/{entry.pw_uid}")
        if not runtime.is_dir():
            runtime = own / "runtime"
            runtime.mkdir(mode=0o700)
        for path in (own, xauthority, own / "config", lock, runtime):
            if path.is_relative_to(own):  # never /run/user/UID itself
                os.chown(path, entry.pw_uid, entry.pw_gid)
        for name in ("SUDO_USER", "SUDO_UID", "SUDO_GID", "SUDO_COMMAND", "MAIL"):
            env.pop(name, None)
        env.update(HOME=entry.pw_dir, USER=entry.pw_name, LOGNAME=entry.pw_name, XAUTHORITY=str(xauthority),
                   XDG_CONFIG_HOME=str(own / "config"), XDG_RUNTIME_DIR=str(runtime),
                   NORVANE_LOCK_DIR=str(lock))
        return {"user": entry.pw_uid, "group": entry.pw_gid, "extra_groups": [], "cwd": entry.pw_dir}

    def running(self) -> bool:
        return self.process is not None and self.process.poll() is None

    def _record_exit(self, code: int) -> int:
        """Keeps the exit code as a shell reports it: 128 + N for signal N."""
        if code < 0:
            code = 128 - code
        (self.out / "exit-code").write_text(f"{code}\n")
        return code

    def must_run(self, during: str) -> None:
        """Fails unless the program still runs: an end mid-way is a failure."""
        if self.running():
            return
        code = self._record_exit(self.process.wait())
        self.process = None
        if code > 128:
            raise Failure(f"the program crashed (signal {code - 128}) during: {during}; "
                          f"see {self.out / 'program.log'}")
        raise Failure(f"the program ended (exit code {code}) during: {during}; see {self.out / 'program.log'}")

    def _finish(self, after: str) -> int:
        """The program's end, after the last step: its exit code, kept."""
        try:
            wait_until(lambda: not self.running(), self.timeout, f"the program to end after {after}")
        except WaitTimeout:
            raise Failure(f"the program did not end within {self.timeout:g} s after {after}") from None
        code = self._record_exit(self.process.wait())
        self.process = None
        if code > 128:
            raise Failure(f"the program crashed (signal {code - 128}) after {after}; "
                          f"see {self.out / 'program.log'}")
        self.log(f"snapshot: the program ended with exit code {code}; results in {self.out}")
        return code

    def _end_program(self) -> None:
        """A program still running here hung or was left behind by a failure:
        it is killed, and its exit code is that of the kill."""
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
        code = self.process.wait()
        self.process = None
        if not (self.out / "exit-code").exists():
            self._record_exit(code)

    def _keep_failure_picture(self) -> None:
        try:
            (self.out / "failure.png").write_bytes(self.display.screenshot("root"))
            self.log(f"the screen at the failure: {self.out / 'failure.png'}")
        except Exception:  # the failure itself is what gets reported
            pass

    # Steps ----------------------------------------------------------------------

    def wait_window(self, what: str, regex: str) -> str:
        """Waits for a visible window whose title REGEX matches as a whole."""
        try:
            return wait_until(lambda: self.display.window_named(regex), self.timeout, what,
                              check=lambda: self.must_run(f"waiting for {what}"))
        except WaitTimeout:
            raise Failure(f"no {what} within {self.timeout:g} s; see {self.out / 'program.log'}") from None

    def wait_gone(self, what: str, window: str) -> None:
        try:
            wait_until(lambda: not self.display.viewable(window), self.timeout, f"{what} to close",
                       check=lambda: self.must_run(f"closing {what}"))
        except WaitTimeout:
            raise Failure(f"{what} did not close within {self.timeout:g} s") from None

    def _first_window(self) -> tuple[str, str]:
        """The main window or a message box, whichever comes up."""
        def ended():
            if self.running():
                return
            code = self._record_exit(self.process.wait())
            self.process = None
            if code > 128:
                raise Failure(f"the program crashed (signal {code - 128}) before showing a window; "
                              f"see {self.out / 'program.log'}")
            raise Failure(f"the program ended (exit code {code}) without showing a window; "
                          f"see {self.out / 'program.log'}")

        def shown():
            for title, regex in (("main", MAIN_TITLE), ("Message", "Message"), ("ERROR", "ERROR")):
                window = self.display.window_named(regex)
                if window is not None:
                    return title, window
            return None

        try:
            return wait_until(shown, self.timeout, "a window", check=ended)
        except WaitTimeout:
            raise Failure(f"neither the main window nor a message box came up within {self.timeout:g} s") \
                from None

    def copy(self, window: str, keys: Sequence[str], what: str, before: str = "") -> str:
        """Presses KEYS in WINDOW and gives the clipboard's text once it holds
        something other than BEFORE."""
        self.display.focus(window)
        self.display.keys(*keys)
        try:
            return wait_until(lambda: self._clipboard_other_than(before), self.timeout, what,
                              check=lambda: self.must_run(what))
        except WaitTimeout:
            raise Failure(f"{what} copied nothing") from None

    def _clipboard_other_than(self, before: str) -> Optional[str]:
        text = self.display.clipboard()
        return text if text and text != before else None

    def menu(self, menu_key: str, item_key: str, window: str) -> None:
        """Opens a menu of the main window by its Alt key and picks an item by
        its underlined letter. Right after a dialog whose line edit showed a
        completion pop-up, Qt may not take the first Alt key as the window's;
        like a person, press it again when the menu does not come."""
        def opened():
            self.display.focus(window)
            self.display.keys(f"alt+{menu_key}")
            try:
                return wait_until(self.display.menu_open, 2, "the menu")
            except WaitTimeout:
                return False

        try:
            wait_until(opened, self.timeout, "the menu", check=lambda: self.must_run("opening a menu"))
        except WaitTimeout:
            raise Failure(f"the menu did not open on Alt+{menu_key}") from None
        self.display.keys(item_key)

    # The selected table (for while_up steps) ------------------------------------
    # Each starts and ends with the tree holding the focus, as the window
    # comes up.

    def select_node(self, downs: int) -> None:
        """Selects the node DOWNS rows below the tree's root by the keyboard:
        Home, then Down DOWNS times. Selecting a node opens it and closes the
        one selected before, so on the sample machine RSDP is 1, RSDT 2, FACP 3,
        FACS 4 and DSDT 5."""
        self.display.focus(self.window)
        self.display.keys("Home", *(["Down"] * downs))
        self.must_run("selecting a node")

    def save_tree(self, path: Path) -> None:
        """File > Save, through the menu and Qt's file dialog: PATH typed into
        the file name field, then Enter; waits until the file has grown."""
        def size() -> int:
            return path.stat().st_size if path.exists() else 0

        before = size()
        self.menu("f", "s", self.window)
        dialog = self.wait_window("the save dialog", "Save As|Save|Save File")
        self._type_file_name(dialog, path, "the save dialog")
        try:
            wait_until(lambda: size() > before, self.timeout, "the saved file",
                       check=lambda: self.must_run("File > Save"))
        except WaitTimeout:
            raise Failure(f"File > Save wrote nothing to {path}") from None

    def copy_status(self) -> str:
        """The status line, copied by Tab, Tab (past the summary pane), Ctrl+A,
        Ctrl+C; then Shift+Tab twice, back to the tree. No table may be
        selected (its details line would come between)."""
        text = self.copy_marked(self.window, ["Tab", "Tab", "ctrl+a", "ctrl+c"], "Ctrl+A, Ctrl+C in the status line")
        self.display.focus(self.window)
        self.display.keys("shift+Tab", "shift+Tab")
        return text

    # Another machine's tables (for while_up steps) ------------------------------
    # Each gives "" when the window shows what was asked for, else the Ctrl+C
    # copy of the message box that came instead, after Enter; the window then
    # shows what it showed before.

    def open_dump(self, dump: Path, boot_log: Optional[Path] = None) -> str:
        """File > Open… (Alt+F, O): DUMP typed into the dialog's first path
        (it holds the focus), BOOT_LOG into the second (Alt+L; emptied when
        None), then Enter."""
        self.menu("f", "o", self.window)
        dialog = self.wait_window("the Open dialog", "Open Another Machine's Tables")
        self.display.focus(dialog)
        self.display.keys("ctrl+a")
        self.display.type(str(dump))
        self.display.keys("alt+l", "ctrl+a", "BackSpace")
        if boot_log is not None:
            self.display.type(str(boot_log))
        self.display.keys("Return")
        self.wait_gone("the Open dialog", dialog)
        return self._shown_or_box("File > Open…", f"Norvane — {re.escape(Path(os.path.normpath(dump)).name)}")

    def open_boot_log(self, path: Path) -> str:
        """File > Open Boot Log… (Alt+F, B): PATH typed into the file dialog."""
        self.menu("f", "b", self.window)
        dialog = self.wait_window("the Open Boot Log dialog", "Open Boot Log")
        self._type_file_name(dialog, path, "the Open Boot Log dialog")
        return self._shown_or_box("File > Open Boot Log…")

    def this_machine(self) -> str:
        """File > This Machine (Alt+F, M)."""
        self.menu("f", "m", self.window)
        return self._shown_or_box("File > This Machine", "Norvane")

    def _shown_or_box(self, what: str, title: Optional[str] = None) -> str:
        """After WHAT: a message box, or the main window titled TITLE (a
        regex); without TITLE, a box that comes at once, or none."""
        boxes = "ERROR|Message"

        def done():
            if self.display.window_named(boxes) is not None:
                return "box"
            return title is not None and self.display.window_named(title) == self.window and "shown"

        try:
            got = wait_until(done, self.timeout if title is not None else 1, f"{what} to finish",
                             check=lambda: self.must_run(what))
        except WaitTimeout:
            if title is not None:
                raise Failure(f"after {what}, neither a message nor the window titled {title}") from None
            got = "shown"
        if got == "shown":
            return ""
        return self._dismiss(self.display.window_named(boxes), f"the {what} message")

    def copy_row(self, downs: int) -> str:
        """Selects the node DOWNS rows below the root (as select_node) and
        copies its row of the table list by Ctrl+C: the label and the
        columns' cells, separated by tabs."""
        self.display.set_clipboard("")
        self.select_node(downs)
        return self.copy(self.window, ["ctrl+c"], "Ctrl+C on a node of the tree")

    def copy_details(self) -> str:
        """The selected table's details line, copied by Tab (past the summary
        pane), Ctrl+A, Ctrl+C; then Shift+Tab twice, back to the tree. The
        clipboard must hold something else before."""
        before = self.display.clipboard()
        text = self.copy(self.window, ["Tab", "Tab", "ctrl+a", "ctrl+c"],
                         "Ctrl+A, Ctrl+C in the details line", before=before)
        self.display.focus(self.window)
        self.display.keys("shift+Tab", "shift+Tab")
        return text

    # The table window (for while_up steps) -------------------------------------
    # A table window's title names its table as the details do: "FACP at
    # 0x07FE1575". It opens with the focus in its fields; Shift+Tab reaches
    # its checks list, Ctrl+Tab its Disassembly tab, Escape closes it and
    # gives the focus back to the tree.

    TABLE_TITLE = r"\S{1,4} at 0x[0-9A-F]{8,16}|.* \(its address is not known\)"

    def open_table(self, downs: int) -> str:
        """Selects the node DOWNS rows below the root (as select_node), opens
        its window by Enter, and gives the window once it shows."""
        before = set(self.display.windows_named(self.TABLE_TITLE))
        self.select_node(downs)
        self.display.keys("Return")

        def opened():
            new = set(self.display.windows_named(self.TABLE_TITLE)) - before
            return next(iter(new), None)

        try:
            window = wait_until(opened, self.timeout, "the table window",
                                check=lambda: self.must_run("opening a table window"))
        except WaitTimeout:
            raise Failure(f"Enter on the node {downs} rows below the root opened no table window") from None
        self.display.focus(window)
        return window

    def window_title(self, window: str) -> str:
        return self.display.run("xdotool", "getwindowname", window, check=True).stdout.decode().strip()

    def copy_marked(self, window: str, keys: Sequence[str], what: str) -> str:
        """Puts a marker on the clipboard, presses KEYS in WINDOW and gives
        what replaced the marker (the same text copied twice in a row is
        seen)."""
        marker = f"norvane-driver-marker-{time.monotonic_ns()}"
        self.display.set_clipboard(marker)
        return self.copy(window, keys, what, before=marker)

    def copy_fields(self, window: str) -> str:
        """Every row of the table window's fields, by Ctrl+A, Ctrl+C (the
        fields hold the focus)."""
        return self.copy_marked(window, ["ctrl+a", "ctrl+c"], "Ctrl+A, Ctrl+C in the fields")

    def copy_checks(self, window: str) -> str:
        """The checks list, by Shift+Tab from the fields, Ctrl+A, Ctrl+C;
        then Tab back to the fields."""
        text = self.copy_marked(window, ["shift+Tab", "ctrl+a", "ctrl+c"], "Ctrl+A, Ctrl+C in the checks")
        self.display.focus(window)
        self.display.keys("Tab")
        return text

    def copy_disassembly(self, window: str) -> str:
        """Ctrl+Tab to the Disassembly tab, then, once iasl has finished,
        everything the tab shows (the ASL, or the message instead) by
        Ctrl+A, Ctrl+C."""
        self.display.focus(window)
        self.display.keys("ctrl+Tab")
        marker = f"norvane-driver-marker-{time.monotonic_ns()}"
        self.display.set_clipboard(marker)

        def copied():
            # Pressed again until iasl has finished: while it runs, the
            # focus is on Cancel, where Ctrl+A and Ctrl+C do nothing.
            self.display.focus(window)
            self.display.keys("ctrl+a", "ctrl+c")
            try:
                return wait_until(lambda: self._clipboard_other_than(marker), 1, "the copy")
            except WaitTimeout:
                return None

        try:
            return wait_until(copied, self.timeout, "the Disassembly tab",
                              check=lambda: self.must_run("the Disassembly tab"))
        except WaitTimeout:
            raise Failure("the Disassembly tab showed nothing to copy") from None

    def find_in_disassembly(self, window: str, text: str) -> str:
        """Ctrl+F in the Disassembly tab, TEXT, Enter, Escape (back to the
        text, the match selected), Ctrl+C: gives the match copied."""
        self.display.focus(window)
        self.display.keys("ctrl+f")
        self.display.type(text)
        self.display.keys("Return", "Escape")
        return self.copy_marked(window, ["ctrl+c"], f"Ctrl+C after finding {text!r}")

    def close_table(self, window: str) -> None:
        """Escape closes the table window."""
        self.display.focus(window)
        self.display.keys("Escape")
        self.wait_gone("the table window", window)

    # The namespace window (View > Namespace, Ctrl+Shift+N) ---------------------

    NAMESPACE_TITLE = r"Namespace — .+"

    def open_namespace(self) -> str:
        """Ctrl+Shift+N in the main window; gives the namespace window once it
        shows (the keyboard in its tree)."""
        self.display.focus(self.window)
        self.display.keys("ctrl+shift+n")
        window = self.wait_window("the namespace window", self.NAMESPACE_TITLE)
        self.display.focus(window)
        return window

    def copy_namespace(self, window: str) -> str:
        """Every row the namespace window's tree shows (and those under
        collapsed ones), by Ctrl+A, Ctrl+C in the tree."""
        return self.copy_marked(window, ["ctrl+a", "ctrl+c"], "Ctrl+A, Ctrl+C in the namespace")

    def filter_namespace(self, window: str, text: str) -> None:
        """Shift+Tab from the tree to the filter field, TEXT typed over what it
        held, Down back to the tree."""
        self.display.focus(window)
        self.display.keys("shift+Tab", "ctrl+a", "BackSpace")
        if text:
            self.display.type(text)
        self.display.keys("Down")

    def open_definition(self, window: str) -> tuple[str, str]:
        """Enter on the namespace tree's current row: gives the table window
        that opens and the line its Disassembly tab selects (by Ctrl+C, once
        iasl has finished)."""
        return self._table_window_and_copy(
            window, ["Return"],
            ("the table window from the namespace", "opening a definition"),
            ("the definition's line in the Disassembly tab", "the Disassembly tab"))

    def _table_window_and_copy(self, window: str, keys: list[str], opening: tuple[str, str],
                               copying: tuple[str, str]) -> tuple[str, str]:
        """KEYS in WINDOW open a table window: gives it and what Ctrl+C copies
        there once it is ready (a copy other than a marker put on the
        clipboard first). OPENING and COPYING are what is waited for and what
        the program must still be running for, in the messages of a wait that
        fails."""
        before = set(self.display.windows_named(self.TABLE_TITLE))
        self.display.focus(window)
        self.display.keys(*keys)

        def opened():
            new = set(self.display.windows_named(self.TABLE_TITLE)) - before
            return next(iter(new), None)

        table = wait_until(opened, self.timeout, opening[0], check=lambda: self.must_run(opening[1]))
        marker = f"norvane-driver-marker-{time.monotonic_ns()}"
        self.display.set_clipboard(marker)

        def copied():
            self.display.focus(table)
            self.display.keys("ctrl+c")
            try:
                return wait_until(lambda: self._clipboard_other_than(marker), 1, "the copy")
            except WaitTimeout:
                return None

        copy = wait_until(copied, self.timeout, copying[0], check=lambda: self.must_run(copying[1]))
        return table, copy

    def save_table_as(self, path: Path, product_key: str = "") -> str:
        """File > Save Table As… for the selected table, to PATH (which must
        not exist: the dialog would ask before replacing it). Gives "" when the
        file was written, else the Ctrl+C copy of the message box that came
        instead (a table that cannot be read, a failed write), after Enter.
        A table that holds a product key is asked about first: PRODUCT_KEY is
        the answer, "yes" (Alt+Y) or "no" (Enter, the default); the question's
        copy then comes first, on a line of its own, before the rest."""
        self.menu("f", "a", self.window)
        first = self.wait_window("the Save Table As dialog or a message", "Save Table As|ERROR|Product Key")
        if self.display.window_named("Product Key") != first:
            return self._save_table_dialog(path)
        question = self.copy_marked(first, ["ctrl+c"], "Ctrl+C in the product key question")
        self.display.focus(first)
        self.display.keys("alt+y" if product_key == "yes" else "Return")
        self.wait_gone("the product key question", first)
        if product_key != "yes":
            return question
        return question + "\n" + self._save_table_dialog(path)

    def _save_table_dialog(self, path: Path) -> str:
        """The Save Table As dialog, or the message that comes instead."""
        first = self.wait_window("the Save Table As dialog or a message", "Save Table As|ERROR")
        if self.display.window_named("ERROR") == first:
            return self._dismiss(first, "the Save Table As message")
        self._type_file_name(first, path, "the Save Table As dialog")
        return self._file_or_box(path, "Save Table As", "ERROR")

    def export_tables(self, path: Path, product_keys: bool = False) -> str:
        """File > Export Tables… to PATH (which must not exist). Gives "" when
        every table was exported and no message came, else the Ctrl+C copy of
        the message box (tables left out, or nothing exported), after Enter.
        PRODUCT_KEYS checks "Include product keys" (Alt+P) first."""
        self.menu("f", "x", self.window)
        dialog = self.wait_window("the Export Tables dialog", "Export Tables")
        self._type_file_name(dialog, path, "the Export Tables dialog", options=["alt+p"] if product_keys else [])
        return self._file_or_box(path, "Export Tables", "Message|ERROR")

    def _type_file_name(self, dialog: str, path: Path, what: str, options: Sequence[str] = ()) -> None:
        """PATH typed into a file dialog's name field, then Enter. OPTIONS are
        keys pressed first, for the dialog's own options (Alt+N then goes
        back to the name field, "File &name:")."""
        self.display.focus(dialog)
        if options:
            self.display.keys(*options, "alt+n")
        self.display.keys("ctrl+a")
        self.display.type(str(path))
        self.display.keys("Return")
        self.wait_gone(what, dialog)
        # It can outlive the dialog, and then takes the keys meant for the window.
        self._close_completion(what)

    def _close_completion(self, what: str) -> None:
        """Escape closes the name field's completion pop-up, when it shows:
        it takes every key while it does."""
        if not self.display.menu_open():
            return
        self.display.keys("Escape")
        try:
            wait_until(lambda: not self.display.menu_open(), self.timeout, "the completion pop-up to close",
                       check=lambda: self.must_run(f"closing the pop-up of {what}"))
        except WaitTimeout:
            raise Failure(f"the completion pop-up of {what} did not close on Escape") from None

    def _dismiss(self, box: str, what: str) -> str:
        text = self.copy(box, ["ctrl+c"], f"Ctrl+C in {what}", before=self.display.clipboard())
        self.display.focus(box)
        self.display.keys("Return")
        self.wait_gone(what, box)
        return text

    def _file_or_box(self, path: Path, what: str, boxes: str) -> str:
        """After a file dialog: the file, or a message box, or both (the box
        comes right after the file); gives the box's copy or ""."""
        def done():
            if self.display.window_named(boxes) is not None:
                return "box"
            return "file" if path.exists() else None

        try:
            got = wait_until(done, self.timeout, f"{what} to write {path}", check=lambda: self.must_run(what))
        except WaitTimeout:
            raise Failure(f"{what} wrote nothing to {path} and showed no message") from None
        if got == "file":
            # A message about tables left out follows the file at once, or never.
            try:
                wait_until(lambda: self.display.window_named(boxes), 1, f"a message after {what}",
                           check=lambda: self.must_run(what))
            except WaitTimeout:
                return ""
        box = self.display.window_named(boxes)
        return self._dismiss(box, f"the {what} message")

    def _message_box(self, window: str) -> None:
        text = self.copy(window, ["ctrl+c"], "the message box's Ctrl+C")
        (self.out / "message.txt").write_text(text + "\n")
        (self.out / "message.png").write_bytes(self.display.steady_screenshot(window, "the message box"))
        self.display.focus(window)
        self.display.keys("Return")

    def _main_window(self, window: str) -> None:
        display = self.display
        # The tree has the focus when the window comes up: Home to the root and
        # * to expand everything under it, for the picture.
        display.focus(window)
        display.keys("Home", "asterisk")
        (self.out / "window.png").write_bytes(
            display.steady_screenshot(window, "the main window", check=lambda: self.must_run("the picture")))

        # The summary pane follows the tree in the focus chain, and the status
        # line the summary pane; each selects all its text on Ctrl+A.
        summary = self.copy(window, ["Tab", "ctrl+a", "ctrl+c"], "Ctrl+A, Ctrl+C in the summary pane")
        (self.out / "summary.txt").write_text(summary + "\n")
        status = self.copy(window, ["Tab", "ctrl+a", "ctrl+c"], "Ctrl+A, Ctrl+C in the status line",
                           before=summary)
        (self.out / "status.txt").write_text(status + "\n")
        # The Details link after it opens the whole text in a box (Enter);
        # its Ctrl+C copy holds the text between the caption and the button.
        display.keys("Tab", "Return")
        box = self.wait_window("the status line's Details", "Status Details")
        copied = self.copy(box, ["ctrl+c"], "the Status Details box's Ctrl+C", before=status)
        parts = copied.split("---------------------------\n")
        (self.out / "status-details.txt").write_text((parts[2] if len(parts) > 2 else copied).rstrip("\n") + "\n")
        display.focus(box)
        display.keys("Return")
        self.wait_gone("the Status Details box", box)

        # File > Save, through the menu and Qt's file dialog.
        for _ in range(self.saves):
            self.save_tree(self.out / "tree.txt")

        # Help > About, then OK, the box's default button, by Enter.
        self.menu("h", "a", window)
        about = self.wait_window("the About box", "About Norvane")
        display.focus(about)
        (self.out / "about.png").write_bytes(display.steady_screenshot(about, "the About box"))
        display.focus(about)
        display.keys("Return")
        self.wait_gone("the About box", about)
        self.must_run("closing the About box")

        self.menu("f", "e", window)


    # Find in Tables (Ctrl+Shift+F) and Boot Log Findings (Ctrl+Shift+L) ------

    FIND_TITLE = r"Find in Tables — .+"
    FINDINGS_TITLE = r"Boot Log Findings — .+"

    def open_find(self) -> str:
        """Ctrl+Shift+F in the main window; gives the Find in Tables window
        once it shows (the keyboard in its Find field)."""
        self.display.focus(self.window)
        self.display.keys("ctrl+shift+f")
        return self.wait_window("the Find in Tables window", self.FIND_TITLE)

    def find(self, window: str, text: str) -> str:
        """TEXT typed into the Find field over what it held, then Down to the
        results and Ctrl+A, Ctrl+C: gives the results copied."""
        self.display.focus(window)
        self.display.keys("alt+f", "ctrl+a", "BackSpace")
        self.display.type(text)
        self.display.keys("Down")
        return self.copy_marked(window, ["ctrl+a", "ctrl+c"], f"the results for {text!r}")

    def open_findings(self) -> str:
        """Ctrl+Shift+L in the main window; gives the Boot Log Findings window
        once it shows (the keyboard in its list)."""
        self.display.focus(self.window)
        self.display.keys("ctrl+shift+l")
        return self.wait_window("the Boot Log Findings window", self.FINDINGS_TITLE)

    def copy_findings(self, window: str) -> str:
        """Every finding, by Ctrl+A, Ctrl+C in the list."""
        return self.copy_marked(window, ["ctrl+a", "ctrl+c"], "Ctrl+A, Ctrl+C in the findings")

    def open_place(self, window: str, downs: int) -> tuple[str, str]:
        """Home, DOWNS times Down and Enter in the list of WINDOW (a result or
        a finding): gives the table window that opens and what Ctrl+C copies
        there once it is ready: the field selected, or the definition's line
        on the Disassembly tab."""
        return self._table_window_and_copy(
            window, ["Home", *["Down"] * downs, "Return"],
            ("the table window of the place", "opening a place"),
            ("the place in the table window", "the place"))

    def close_window(self, window: str, what: str) -> None:
        """Escape closes WINDOW."""
        self.display.focus(window)
        self.display.keys("Escape")
        self.wait_gone(what, window)

def shell_command(command: str) -> Callable[[Snapshot], None]:
    """A while_up step that runs COMMAND with bash, in the program's
    environment, and fails the run when COMMAND fails."""
    def run(snapshot: Snapshot) -> None:
        if subprocess.run(["bash", "-c", command], env=snapshot.program_env).returncode != 0:
            raise Failure(f"the command run while the window was up failed: {command}")
    return run


# --- The kernel's own list of this machine's tables ---------------------------
# Where the program reads this machine (scripts/check-package, tests/e2e), its
# saved tree is checked against the table list the kernel printed at boot.

def kernel_table_list() -> Optional[list[tuple[str, int]]]:
    """The table list of this machine's boot log as `dmesg` prints it: each
    "ACPI: SIG 0xADDRESS LENGTH ..." line up to the first "ACPI: Reserving",
    as (signature, address), tables loaded later (at kernel addresses) left
    out. None when dmesg cannot be read or holds no such list."""
    try:
        done = subprocess.run(["dmesg"], capture_output=True, text=True, errors="replace", timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if done.returncode != 0:
        return None
    listed: list[tuple[str, int]] = []
    for line in done.stdout.splitlines():
        message = re.sub(r"^\[[ 0-9.]*\] ", "", line)
        if message.startswith("ACPI: Reserving "):
            break
        m = re.match(r"ACPI: (\S{4}) 0x([0-9A-Fa-f]{16}) [0-9A-Fa-f]{6}", message)
        if m and int(m.group(2), 16) < 0xFFFF800000000000:
            listed.append((m.group(1), int(m.group(2), 16)))
    return listed if any(signature == "RSDP" for signature, _ in listed) else None


def tree_nodes(text: str) -> list[tuple[int, str, Optional[int]]]:
    """A saved tree's table nodes: (level, signature, address; None for "????")."""
    nodes = []
    for line in text.splitlines():
        m = re.match(r"^((?:  )*)[- ](\S{0,4}):([0-9a-f]+|\?+)$", line)
        if m:
            address = None if m.group(3).startswith("?") else int(m.group(3), 16)
            nodes.append((len(m.group(1)) // 2, m.group(2), address))
    return nodes


def tree_against_kernel_list(tree: str, listed: list[tuple[str, int]]) -> list[str]:
    """What a saved tree lacks of the kernel's list: the RSDP at its address,
    the root table the kernel used (the first RSDT or XSDT line), and under
    that root every other table listed, at the same address. Empty when it
    lacks nothing."""
    nodes = tree_nodes(tree)
    problems = []
    rsdp = next(address for signature, address in listed if signature == "RSDP")
    if (1, "RSDP", rsdp) not in nodes:
        problems.append(f"no RSDP:{rsdp:x} node under the root")
    root = next(((s, a) for s, a in listed if s in ("RSDT", "XSDT")), None)
    if root is None:
        return problems + ["the kernel's list names no RSDT or XSDT"]
    try:
        at = nodes.index((1, *root))
    except ValueError:
        return problems + [f"no {root[0]}:{root[1]:x} node, the root table the kernel used"]
    end = next((i for i in range(at + 1, len(nodes)) if nodes[i][0] <= 1), len(nodes))
    under = {(signature, address) for _, signature, address in nodes[at + 1:end]}
    for signature, address in listed:
        if (signature, address) in (("RSDP", rsdp), root):
            continue
        if (signature, address) not in under:
            problems.append(f"no {signature} at 0x{address:X} under {root[0]}")
    return problems


def main(argv: list[str]) -> int:
    """scripts/norvane_driver.py check-tree TREE: checks a tree saved from this
    machine against the kernel's list of its tables; exits 0 when it holds
    them all, 1 saying what it lacks, 2 when there is no list to check with."""
    if len(argv) != 2 or argv[0] != "check-tree":
        log("usage: norvane_driver.py check-tree TREE")
        return 2
    listed = kernel_table_list()
    if listed is None:
        log("the kernel's boot log (dmesg) cannot be read or holds no table list")
        return 2
    problems = tree_against_kernel_list(Path(argv[1]).read_text(errors="replace"), listed)
    for problem in problems:
        log(f"{argv[1]}: {problem}")
    if not problems:
        log(f"{argv[1]}: every one of the {len(listed)} tables of the kernel's boot log, at its address")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
