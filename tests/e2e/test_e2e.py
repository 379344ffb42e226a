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
import gzip
import os
import pwd
import re
import shutil
import struct
import subprocess
import sys
import tempfile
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
# The image-backed build of the privileged helper (winio/helper/).
HELPER_IMAGE = BUILD / "winio" / "helper" / "norvane-helper-image"
# The same helper answering every read late (tests/e2e/memory_slow.cpp); the
# delay per read it is given, the driver's bound on each wait of that run,
# and how long the start may take at most: the 10 s start-up budget of
# winio/helper_client.h, the program's own start and the display's.
SLOW_HELPER = BUILD / "tests" / "e2e" / "norvane-helper-slow"
SLOW_HELPER_DELAY_MS = 1500
SLOW_HELPER_TIMEOUT = 40
SLOW_HELPER_WINDOW_S = 25
# The ordinary user the program runs as in the cases of a user's session.
USER = "norvane-e2e"

# Where the sample machine's RSDP lies, and where the firmware-rsdp image
# holds it instead (as UEFI firmware does, beside the tables, no copy in the
# BIOS area).
SAMPLE_RSDP = "0xF59E0"
FIRMWARE_RSDP = "0x7FE2014"
# The sample machine's DSDT: 5 rows below the root when selected by arrow
# keys (RSDP, RSDT, FACP, FACS, DSDT), and its details as its header gives
# them (`iasl -d` on its bytes: Length 0x2535, Revision 1, OEM ID "BOCHS ",
# OEM Table ID "BXPC    ", Compiler ID "BXPC"); the memory-map region follows.
SAMPLE_DSDT_DOWNS = 5
SAMPLE_DSDT_DETAILS = ('DSDT at 0x07FDF040, 9525 bytes (0x2535), revision 1, checksum ok, '
                       'OEM "BOCHS " "BXPC    " revision 0x00000001, creator "BXPC" revision 0x00000001, ')
# The sample machine's APIC: 6 rows below the root, and its address.
SAMPLE_APIC_DOWNS = 6
SAMPLE_APIC = 0x07FE1669
# The tables of the sample machine in the tree's order, each once.
SAMPLE_TABLES = ("RSDP", "RSDT", "FACP", "FACS", "DSDT", "APIC", "HPET", "SRAT", "SLIT", "MCFG", "DMAR",
                 "SSDT", "NFIT", "WAET")
# The page of the sample machine's RSDT (with the FACP, APIC, ... after it).
SAMPLE_RSDT_PAGE = ("0x7FE1000", "0x7FE1FFF")
# The sample machine's summary lines as the kernel's record gives them: its
# ACPI 1.0 RSDP's OEM ID and revision and the RSDT it names; what the boot
# log does not print shows as "?".
SAMPLE_RECORD_SUMMARY = ("Signature:  RSD PTR \nChecksum:   ??h\nOEMID:      BOCHS \nRevision:   00h\n"
                         "RSDT Offset:07FE1FA2h\nLength:     ????????h\nXSDT Offset:????????????????h\n"
                         "Extended:   ??h\n")
# The pages of the sample machine's tables above 1 MiB (FACS to RSDT):
# ACPI memory, which a strict kernel refuses.
SAMPLE_TABLE_PAGES = "0x7FDF000-0x7FE1FFF"
# The details machine (make_image details): its tree, and the rows below
# the root of the tables whose details are checked.
DETAILS_TREE = ("-ACPI Tables\n   RSDP:000f5a00\n  -RSDT:7ff00000\n    -FACP:7ff00100\n       FACS:7ff01000\n"
                "       DSDT:7ff00200\n     APIC:7ff00300\n     HPET:7ff00340\n     SSDT:00800000\n"
                "     MCFG:7ff02000\n     BGRT:7ff03000\n")
DETAILS_ROWS = {"APIC": 6, "HPET": 7, "SSDT": 8, "MCFG": 9, "BGRT": 10}
# Its memory map: the table at 8 MiB lies in System RAM, the others in ACPI Tables.
DETAILS_MEMORY_MAP = ("0x0000000000000000-0x000000000009fbff System RAM\n"
                      "0x00000000000f0000-0x00000000000fffff Reserved\n"
                      "0x0000000000100000-0x000000007fefffff System RAM\n"
                      "0x000000007ff00000-0x000000007ff0ffff ACPI Tables\n")
# The pages of its MCFG and BGRT, refused.
DETAILS_REFUSED = "0x7FF02000-0x7FF03FFF:EPERM"
# The sample machine's memory map as SeaBIOS gives its 128 MiB: the tables
# at the top of memory, reserved.
SAMPLE_MEMORY_MAP = ("0x0000000000000000-0x000000000009fbff System RAM\n"
                     "0x00000000000f0000-0x00000000000fffff Reserved\n"
                     "0x0000000000100000-0x0000000007fdefff System RAM\n"
                     "0x0000000007fdf000-0x0000000007ffffff Reserved\n")
# The faults machine (make_image faults): its tables, each once, are the
# nodes 1 to 9 below the root when gone through by arrow keys (RSDP, RSDT,
# FACP, FACS, DSDT, APIC, APIC, MCFG, XSDT); its memory map puts the FACS
# at 8 MiB in System RAM.
FAULTS_TABLES = 9
FAULTS_TREE = ("-ACPI Tables\n   RSDP:000f5b00\n  -RSDT:7ff00000\n    -FACP:7ff00100\n       FACS:00800000\n"
               "       DSDT:7ff00200\n     APIC:7ff00300\n     APIC:7ff00400\n     MCFG:7ff00500\n"
               "  -XSDT:000000007ff00080\n    -FACP:000000007ff00100\n       FACS:0000000000800000\n"
               "       DSDT:000000007ff00200\n     APIC:000000007ff00300\n     APIC:000000007ff00400\n"
               "     MCFG:000000007ff00500\n")
FAULTS_MEMORY_MAP = ("0x0000000000000000-0x000000000009fbff System RAM\n"
                     "0x00000000000f0000-0x00000000000fffff Reserved\n"
                     "0x0000000000100000-0x000000007fefffff System RAM\n"
                     "0x000000007ff00000-0x000000007ff0ffff ACPI Tables\n")
# What the Disassembly tab says where iasl is not installed.
NO_IASL = ("iasl, the ACPICA disassembler, is not installed: install the package acpica-tools "
           "(sudo apt install acpica-tools) to see this table's AML as ASL.")
# The remedy each kind of failed read is shown with: errno name, the words,
# what to do.
READ_FAILURES = {
    "EPERM": ("refused by the kernel",
              "ACPI memory is closed by CONFIG_IO_STRICT_DEVMEM; boot with iomem=relaxed to read it"),
    "EFAULT": ("failed", "the address lies outside the kernel's map of memory and could not be mapped"),
    "EIO": ("failed with an I/O error", "nothing answered at that address"),
}


def expected(name: str) -> str:
    return (EXPECTED / name).read_text()


def image_path(name: str) -> str:
    """An image's path as the image-backed library names it."""
    return os.path.realpath(IMAGES / name)


def firmware_rsdp_image() -> Path:
    """The sample machine with its RSDP moved out of the BIOS area to
    FIRMWARE_RSDP (made once per run, in the results)."""
    image = RESULTS / "firmware-rsdp.img"
    if not image.exists():
        with gzip.open(ROOT / "resources" / "sample" / "q35.pages.gz") as pages:
            subprocess.run([str(BUILD / "tests" / "e2e" / "make_image"), "firmware-rsdp", FIRMWARE_RSDP,
                            str(image)], input=pages.read(), check=True)
    return image


def install_for_user(root: Path) -> Path:
    """Copies the program and the production libwinio.so under ROOT as the
    package lays them out (the program finds the library through its run
    path, ../lib/norvane); gives the program's path."""
    (root / "bin").mkdir()
    (root / "lib" / "norvane").mkdir(parents=True)
    program = root / "bin" / "norvane"
    shutil.copy(BUILD / "ui" / "norvane", program)
    shutil.copy(BUILD / "winio" / "libwinio.so", root / "lib" / "norvane" / "libwinio.so")
    for path in (root / "bin", root / "lib", root / "lib" / "norvane"):
        path.chmod(0o755)
    return program


def ordinary_user() -> pwd.struct_passwd:
    """The test user, made when missing (a home of its own, no login shell)."""
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        subprocess.run(["useradd", "--create-home", "--shell", "/usr/sbin/nologin",
                        "--comment", "Norvane end-to-end tests", USER], check=True)
        return pwd.getpwnam(USER)


# --- The kernel's record of a machine, as the kernel would give it -------------

def image_bytes(image: Path, address: int, size: int) -> bytes:
    """SIZE bytes of IMAGE at physical ADDRESS; what lies past its end reads as zeros."""
    with open(image, "rb") as f:
        f.seek(address)
        data = f.read(size)
    return data + bytes(size - len(data))


def image_dword(image: Path, address: int) -> int:
    return int.from_bytes(image_bytes(image, address, 4), "little")


# The objects acpiexec makes itself before it loads any table.
ACPIEXEC_OWN = {"\\_GPE", "\\_PR", "\\_SB", "\\_SI", "\\_TZ", "\\_REV", "\\_OS", "\\_GL", "\\_OSI",
                "\\_TI", "\\_TI._T97"}


def acpiexec_namespace(aml: list[bytes]) -> tuple[list[tuple[str, str, int]], str]:
    """What `acpiexec -di -l -b namespace` lists after loading the tables
    AML (the DSDT first, then the SSDTs): each object's path in kernel
    form, its type and its owner (1 for the first table loaded, 0 for
    acpiexec's own); and all acpiexec printed."""
    with tempfile.TemporaryDirectory() as work:
        files = []
        for i, data in enumerate(aml):
            (Path(work) / f"t{i}.aml").write_bytes(data)
            files.append(f"t{i}.aml")
        done = subprocess.run(["acpiexec", "-di", "-l", "-b", "namespace", *files], cwd=work,
                              capture_output=True, text=True, stdin=subprocess.DEVNULL)
    listing = done.stdout.split("ACPI Namespace (from Namespace Root):", 1)[-1]
    stack, objects = [], []
    for row in listing.splitlines():
        m = re.match(r"\s*(\d+)\s+(\S{4}) (\S+)\s+0x[0-9a-f]+ ([0-9A-F]{3})", row)
        if not m:
            continue
        depth, seg, kind, owner = int(m[1]), m[2].rstrip("_") or "_", m[3], int(m[4], 16)
        stack[depth:] = [seg]
        objects.append(("\\" + ".".join(stack), kind, owner))
    return objects, done.stdout + done.stderr


def with_checksum(table: bytes) -> bytes:
    """TABLE with its checksum byte set so that its bytes sum to zero."""
    data = bytearray(table)
    data[9] = 0
    data[9] = (-sum(data)) & 0xFF
    return bytes(data)


def header_words(data: bytes) -> str:
    """The parenthesised header fields as the kernel prints them."""
    text = lambda b: b.decode("latin-1")  # noqa: E731
    return (f"(v{data[8]:02d} {text(data[10:16]):<6.6} {text(data[16:24]):<8.8} "
            f"{int.from_bytes(data[24:28], 'little'):08X} {text(data[28:32]):<4.4} "
            f"{int.from_bytes(data[32:36], 'little'):08X})")


def machine_tables(image: Path, rsdp: int) -> list[tuple[str, int, bytes]]:
    """The tables of the machine in IMAGE as the kernel meets them: the RSDP,
    the root it uses (XSDT from revision 2 on, else RSDT), the root's entries,
    each FACP followed by its DSDT and FACS. Each as (signature, address, its
    bytes)."""
    head = image_bytes(image, rsdp, 36)
    revision = head[15]
    rsdp_length = int.from_bytes(head[20:24], "little") if revision >= 2 else 20
    tables = [("RSDP", rsdp, image_bytes(image, rsdp, rsdp_length))]
    xsdt = int.from_bytes(head[24:32], "little") if revision >= 2 else 0
    root, entry_size = (xsdt, 8) if xsdt else (int.from_bytes(head[16:20], "little"), 4)

    def table(address: int) -> tuple[str, int, bytes]:
        length = image_dword(image, address + 4)
        return image_bytes(image, address, 4).decode("latin-1"), address, image_bytes(image, address, length)

    tables.append(table(root))
    body = tables[-1][2][36:]
    for i in range(0, len(body) - entry_size + 1, entry_size):
        entry = table(int.from_bytes(body[i:i + entry_size], "little"))
        tables.append(entry)
        if entry[0] == "FACP":
            dsdt, facs = image_dword(image, entry[1] + 40), image_dword(image, entry[1] + 36)
            tables.extend(table(a) for a in (dsdt, facs) if a)
    return tables


def kernel_log(tables: list[tuple[str, int, bytes]], after: str = "") -> str:
    """The boot log's table list as Debian's kernel prints it (time prefixes
    included), then its "Reserving" block, then AFTER."""
    lines = ["Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org)",
             "ACPI: Early table checksum verification disabled"]
    for signature, address, data in tables:
        if signature == "RSDP":
            lines.append(f"ACPI: RSDP 0x{address:016X} {len(data):06X} (v{data[15]:02d} "
                         f"{data[9:15].decode('latin-1'):<6.6})")
        elif signature == "FACS":
            lines.append(f"ACPI: FACS 0x{address:016X} {len(data):06X}")
        else:
            lines.append(f"ACPI: {signature} 0x{address:016X} {len(data):06X} {header_words(data)}")
    for signature, address, data in tables[2:]:
        if signature != "FACS":
            lines.append(f"ACPI: Reserving {signature} table memory at "
                         f"[mem 0x{address:x}-0x{address + len(data) - 1:x}]")
    lines.append("ACPI: Using ACPI (MADT) for SMP configuration information")
    stamped = [f"[    0.{2000 + i * 13:06d}] {line}" for i, line in enumerate(lines)]
    return "\n".join(stamped) + "\n" + after


def kernel_tables(tables: list[tuple[str, int, bytes]], folder: Path, *signatures: str) -> Path:
    """FOLDER laid out like /sys/firmware/acpi/tables, with the kernel's
    copies of the tables named (each signature once in these machines)."""
    folder.mkdir(parents=True, exist_ok=True)
    for signature, _, data in tables:
        if signature in signatures:
            (folder / signature).write_bytes(data)
    return folder


def closed_memory(image: Path) -> str:
    """How the image library names memory that cannot be opened: IMAGE does not exist."""
    return f"the memory image {image} cannot be read: No such file or directory"


# --- Another machine's tables, as its owner hands them over ------------------

# The sample machine's boot log as its kernel printed it (the core's tests' too).
SAMPLE_BOOT_LOG = ROOT / "tests" / "discovery" / "dump" / "sample-boot.txt"
FAULT_MACHINE = ROOT / "tests" / "expected" / "fault-machine"
# The sample machine's summary from a dump of its ACPI 1.0 RSDP: the 20
# bytes it holds, "?" for what memory would hold after them.
SAMPLE_DUMP_SUMMARY = "".join(
    line + "\n" for line in expected("sample-summary.txt").splitlines()[:5]
) + "Length:     ????????h\nXSDT Offset:????????????????h\nExtended:   ??h\n"
# Its tables without the RSDP and RSDT, every address 0 and no boot log:
# the dump's order, under an XSDT whose address is not known.
SAMPLE_DUMP_ORDER_TREE = ("-ACPI Tables\n   RSDP:????????\n   RSDT:????????\n  -XSDT:????????????????\n"
                          "    -FACP:????????????????\n       FACS:0000000007fdf000\n       DSDT:0000000007fdf040\n"
                          + "".join(f"     {sig}:????????????????\n"
                                    for sig in ("APIC", "HPET", "SRAT", "SLIT", "MCFG", "DMAR", "SSDT", "NFIT", "WAET")))
# The summary where neither the dump nor a boot log holds the RSDP.
NO_RSDP_SUMMARY = ("Signature:  RSD PTR \nChecksum:   ??h\nOEMID:      ??????\nRevision:   ??h\n"
                   "RSDT Offset:????????h\nLength:     ????????h\nXSDT Offset:????????????????h\nExtended:   ??h\n")
# A made-up product key for the MSDM of the product-key case.
PRODUCT_KEY = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY"


def acpidump_lines(data: bytes, first: int, masked=lambda offset: False) -> str:
    """DATA, the bytes from offset FIRST of a table, as acpidump prints a
    table: 16 bytes a line at the offset of its first, then their ASCII; a
    byte whose offset is MASKED shows as ** and *. Without the last line
    end, as the clipboard gives it."""
    lines = []
    for start in range(0, len(data), 16):
        at = range(start, min(start + 16, len(data)))
        pairs = " ".join("**" if masked(first + i) else f"{data[i]:02X}" for i in at)
        text = "".join("*" if masked(first + i) else chr(data[i]) if 0x20 <= data[i] < 0x7F else "." for i in at)
        lines.append(f"{first + start:04X}".rjust(8) + ": " + pairs.ljust(47) + "  " + text)
    return "\n".join(lines)


def without_summaries(fields: str) -> str:
    """The fields' copy of a window just opened, every row collapsed, as it
    reads once every row is open: a row with rows under it keeps the value
    of its own (an integer's, without its summary in parentheses) and loses
    the summary that stood for them."""
    lines = fields.split("\n")
    depth = [len(line) - len(line.lstrip(" ")) for line in lines]
    out = []
    for i, line in enumerate(lines):
        cells = line.split("\t")
        if i + 1 < len(lines) and depth[i + 1] > depth[i] and len(cells) > 3:
            value = re.match(r"0x[0-9A-F]+(?= \(|$)", cells[3])
            cells[3] = value.group(0) if value else ""
        out.append("\t".join(cells))
    return "\n".join(out)


def box_copy(caption: str, text: str, informative: str = "", buttons: str = "OK") -> str:
    """What the driver gives of a message box it dismissed: its Ctrl+C copy,
    the clipboard's trailing line end dropped."""
    return driver.message_box_copy(caption, text, informative).replace("\nOK\n", f"\n{buttons}\n").rstrip("\n")


def sample_dump() -> Path:
    """The sample machine's tables as the core's tests' generator writes them
    from its memory image (acpidump_export image): acpidump.txt, the text
    with their addresses, and expected/NAME.dat, each table's bytes; made
    once per run."""
    folder = RESULTS / "sample-dump"
    if not (folder / "acpidump.txt").exists():
        folder.mkdir(exist_ok=True)
        subprocess.run([str(BUILD / "tests" / "discovery" / "acpidump_export"), "image", str(IMAGES / "sample.img"),
                        str(folder)], check=True)
    return folder


def dump_blocks(text: str) -> list[str]:
    """An acpidump text's tables: each its "SIG @ 0x..." line and hex lines."""
    return [block for block in text.split("\n\n") if block.strip()]


def dump_text(blocks: list[str]) -> str:
    return "".join(block + "\n\n" for block in blocks)


def zeroed_dump(roots: bool = False) -> str:
    """The sample machine's acpidump text as most real dumps are: every
    address 0, and (unless ROOTS) no RSDP and RSDT."""
    blocks = dump_blocks((sample_dump() / "acpidump.txt").read_text())
    blocks = [re.sub(r"^(\S+) @ 0x[0-9A-F]+", r"\1 @ 0x0000000000000000", b) for b in blocks
              if roots or b.split(" ")[0] not in ("RSDP", "RSDT")]
    return dump_text(blocks)


def block_of(text: str, signature: str) -> tuple[int, list[str]]:
    """The first line number (from 1) and the lines of SIGNATURE's table in an acpidump text."""
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith(signature + " @ "))
    end = lines.index("", start)
    return start + 1, lines[start:end]


def msdm_table(key: str) -> bytes:
    """An MSDM (Microsoft Data Management table) holding KEY as its data:
    Version 1, Data Type 1, the key's length, the key; the checksum right."""
    body = struct.pack("<IIIII", 1, 0, 1, 0, len(key)) + key.encode()
    table = bytearray(b"MSDM" + struct.pack("<I", 36 + len(body)) + bytes([3, 0]) + b"NVTEST" + b"NVMSDM  "
                      + struct.pack("<I", 1) + b"NVTS" + struct.pack("<I", 1) + body)
    table[9] = -sum(table) & 0xFF
    return bytes(table)


class EndToEnd(unittest.TestCase):
    maxDiff = None

    # Running the program ----------------------------------------------------

    def snap(self, name: str, image: Path | None = None, env: dict | None = None,
             out: Path | None = None, **options) -> Path | None:
        """Runs the program through the driver with results in RESULTS/NAME (or
        OUT) and its messages in RESULTS/NAME.log; gives the results
        directory, or None after noting that the run failed."""
        out = out or RESULTS / name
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

    def message_is(self, out: Path, caption: str, text: str, informative: str | re.Pattern = "") -> None:
        """A message box came up and nothing else: its Ctrl+C copy (caption,
        text, the informative line when it has one, its one button), its
        picture, exit code 0. An informative line given as a pattern must
        match as a whole."""
        if isinstance(informative, str):
            self.same(out / "message.txt", driver.message_box_copy(caption, text, informative))
        else:
            marker = "<the informative line>"
            before, after = driver.message_box_copy(caption, text, marker).split(marker)
            with self.subTest("message.txt"):
                path = out / "message.txt"
                self.assertTrue(path.is_file(), "no message.txt")
                self.assertRegex(path.read_text(errors="replace"),
                                 "^" + re.escape(before) + informative.pattern + re.escape(after) + "$")
        self.picture(out / "message.png")
        self.exit_code_is(out, 0)
        self.absent(out / "tree.txt", out / "window.png")

    def status_is(self, out: Path, line: str | re.Pattern, short: str | None = None) -> None:
        """The status line's whole text, copied from its Details box, is LINE
        (or matches it as a whole); the status line itself is one line, SHORT
        where given."""
        with self.subTest("status-details.txt"):
            path = out / "status-details.txt"
            self.assertTrue(path.is_file(), "no status-details.txt")
            got = path.read_text(errors="replace")
            if isinstance(line, str):
                self.assertEqual(got, line + "\n", "the status line's details differ")
            else:
                self.assertRegex(got, "^" + line.pattern + "\n$", "the status line's details differ")
        with self.subTest("status.txt"):
            path = out / "status.txt"
            self.assertTrue(path.is_file(), "no status.txt")
            got = path.read_text(errors="replace")
            self.assertEqual(got.count("\n"), 1, "the status line is one line")
            if short is not None:
                self.assertEqual(got, short + "\n", "the status line differs")

    def example_window_is_whole(self, out: Path) -> None:
        """The main window came up over the example machine, and everything it
        gave is exactly the example's."""
        self.same(out / "tree.txt", expected("example-tree.txt"))
        self.same(out / "summary.txt", expected("example-summary.txt"))
        self.picture(out / "window.png")
        self.picture(out / "about.png")
        self.status_is(out, f"Read from the memory image {image_path('example.img')}. "
                            "RSDP in the BIOS area at 0xF6A10. Every read succeeded.")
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
            whole = f"Read from the memory image {image_path('sample.img')}. RSDP in the BIOS area at {SAMPLE_RSDP}. Every read succeeded."
            self.status_is(out, whole, short=whole)
            self.exit_code_is(out, 0)

    def test_sample_dsdt_details(self):
        """The DSDT, selected by arrow keys, shows its details at once; they
        are copied from the details line by Tab, Ctrl+A, Ctrl+C."""
        got = {}

        def select_dsdt(snapshot: driver.Snapshot) -> None:
            snapshot.select_node(SAMPLE_DSDT_DOWNS)
            got["details"] = snapshot.copy_details()

        (RESULTS / "sample-memmap.txt").write_text(SAMPLE_MEMORY_MAP)
        out = self.snap("sample-dsdt-details", IMAGES / "sample.img", while_up=select_dsdt,
                        env={"NORVANE_MEMORY_MAP": str(RESULTS / "sample-memmap.txt")})
        if out:
            with self.subTest("details"):
                # SAMPLE_MEMORY_MAP's region of the sample's tables.
                self.assertEqual(got.get("details", ""), SAMPLE_DSDT_DETAILS + "in Reserved")
            # The steps leave the window as they found it.
            self.same(out / "tree.txt", expected("sample-tree.txt"))
            self.status_is(out, f"Read from the memory image {image_path('sample.img')}. "
                                f"RSDP in the BIOS area at {SAMPLE_RSDP}. Every read succeeded.")
            self.exit_code_is(out, 0)

    def test_sample_export_and_save_table(self):
        """Export Tables writes every table of the sample machine as
        acpidump's text: acpixtract -a gives each one back, and its DSDT is
        byte for byte what Save Table As writes, which iasl disassembles."""
        work = RESULTS / "sample-export-files"
        work.mkdir()
        got = {}

        def export_and_save(snapshot: driver.Snapshot) -> None:
            got["export"] = snapshot.export_tables(work / "tables.txt")
            snapshot.select_node(SAMPLE_DSDT_DOWNS)
            got["save"] = snapshot.save_table_as(work / "saved-dsdt.dat")

        out = self.snap("sample-export", IMAGES / "sample.img", while_up=export_and_save)
        if not out:
            return
        with self.subTest("no message"):
            self.assertEqual(got.get("export"), "", "Export Tables showed a message")
            self.assertEqual(got.get("save"), "", "Save Table As showed a message")
        text = (work / "tables.txt").read_text(errors="replace")
        with self.subTest("the tables, in the tree's order"):
            self.assertEqual(tuple(re.findall(r"^(\S{4}) @ 0x[0-9A-F]{16}$", text, re.M)), SAMPLE_TABLES)
        extracted = work / "extracted"
        extracted.mkdir()
        done = subprocess.run(["acpixtract", "-a", str(work / "tables.txt")], cwd=extracted,
                              capture_output=True, text=True)
        with self.subTest("acpixtract"):
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            names = sorted(p.name for p in extracted.iterdir())
            self.assertEqual(names, sorted(f"{sig.lower()}.dat" for sig in SAMPLE_TABLES))
        saved = work / "saved-dsdt.dat"
        with self.subTest("the saved DSDT"):
            self.assertTrue(saved.is_file(), "Save Table As wrote nothing")
            data = saved.read_bytes()
            self.assertEqual(len(data), 0x2535)
            self.assertEqual(sum(data) % 256, 0, "the checksum of the saved DSDT")
            self.assertEqual(data, (extracted / "dsdt.dat").read_bytes())
            disassembled = subprocess.run(["iasl", "-d", str(saved)], cwd=work, capture_output=True, text=True)
            self.assertEqual(disassembled.returncode, 0, disassembled.stdout + disassembled.stderr)
            self.assertTrue((work / "saved-dsdt.dsl").is_file(), "iasl -d gave no .dsl")
        self.same(out / "tree.txt", expected("sample-tree.txt"))
        self.exit_code_is(out, 0)

    def test_save_past_file_size_limit(self):
        """The program as it starts, under a file size limit (ulimit -f) below
        the DSDT's 9525 bytes: Save Table As fails with the limit named and
        leaves no file, and the program goes on. Nothing but the program
        itself ignores SIGXFSZ here: without that, the write would end it."""
        work = RESULTS / "size-limit-files"
        work.mkdir()
        got = {}

        def save_dsdt(snapshot: driver.Snapshot) -> None:
            snapshot.select_node(SAMPLE_DSDT_DOWNS)
            got["save"] = snapshot.save_table_as(work / "dsdt.dat")

        out = self.snap("size-limit", IMAGES / "sample.img", while_up=save_dsdt, file_size_limit=4096)
        if not out:
            return
        with self.subTest("the message"):
            self.assertIn("File too large: over the file size limit (ulimit -f) or what the file system allows",
                          got.get("save", ""))
        self.absent(work / "dsdt.dat")
        self.assertEqual([p.name for p in work.iterdir()], [], "a file was left behind")
        self.same(out / "tree.txt", expected("sample-tree.txt"))
        self.exit_code_is(out, 0)

    def read_failure(self, errno_name: str) -> None:
        """Reads of the RSDT's page fail with ERRNO_NAME: the window still comes
        up with what could be read, and the status line says which reads
        failed, why, and what to do."""
        words, remedy = READ_FAILURES[errno_name]
        first, last = SAMPLE_RSDT_PAGE
        out = self.snap(f"read-failure-{errno_name}", IMAGES / "sample.img",
                        env={"NORVANE_MEMORY_REFUSED": f"{first}-{last}:{errno_name}"})
        if not out:
            return
        self.status_is(out, re.compile(
            re.escape(f"Read from the memory image {image_path('sample.img')}. "
                      f"RSDP in the BIOS area at {SAMPLE_RSDP}. ")
            + r"[1-9][0-9]* reads? " + re.escape(words) + " from " + first[:-3] + "[0-9A-F]{3} on "
            + re.escape(f"({remedy}).")))
        # The RSDP lies outside the refused page: its lines are whole. The
        # RSDT's length cannot be read, so it lists no entries.
        self.same(out / "summary.txt", expected("sample-summary.txt"))
        self.same(out / "tree.txt", "-ACPI Tables\n   RSDP:000f59e0\n   RSDT:07fe1fa2\n")
        self.exit_code_is(out, 0)

    def test_read_failure_eperm(self):
        self.read_failure("EPERM")

    def test_read_failure_efault(self):
        self.read_failure("EFAULT")

    def test_read_failure_eio(self):
        self.read_failure("EIO")

    def test_rsdp_from_firmware(self):
        """No RSDP in the BIOS area, but the firmware handed the kernel its
        address: the same tables, the RSDP at that address."""
        image = firmware_rsdp_image()
        out = self.snap("firmware-rsdp", image, env={"NORVANE_FIRMWARE_RSDP": FIRMWARE_RSDP})
        if not out:
            return
        self.same(out / "tree.txt", expected("sample-tree.txt").replace(
            "RSDP:000f59e0", f"RSDP:{int(FIRMWARE_RSDP, 16):08x}"))
        self.same(out / "summary.txt", expected("sample-summary.txt"))
        self.status_is(out, f"Read from the memory image {os.path.realpath(image)}. RSDP at the address in "
                            f"the EFI system table at {FIRMWARE_RSDP}. Every read succeeded.")
        self.exit_code_is(out, 0)

    def rsdp_not_found(self, name: str, image: Path, env: dict, reason: str) -> None:
        out = self.snap(name, image, env=env)
        if out:
            self.message_is(out, "Message", "RSDP PTR not found!", reason)

    def test_no_rsdp(self):
        self.rsdp_not_found("no-rsdp", IMAGES / "no-rsdp.img", {},
                            "There is no RSDP in the BIOS area (0xF0000-0xFFFFF), and the firmware gave "
                            "the kernel no other address for the RSDP.")

    def test_no_rsdp_bios_area_refused(self):
        words, remedy = READ_FAILURES["EPERM"]
        self.rsdp_not_found("no-rsdp-refused", IMAGES / "sample.img",
                            {"NORVANE_MEMORY_REFUSED": "0xF0000-0xFFFFF:EPERM"},
                            f"The BIOS area (0xF0000-0xFFFFF) could not be read: {words} "
                            f"({remedy}), and the firmware gave the kernel no other address for the RSDP.")

    def test_no_rsdp_at_firmware_address(self):
        self.rsdp_not_found("firmware-rsdp-missing", IMAGES / "no-rsdp.img",
                            {"NORVANE_FIRMWARE_RSDP": FIRMWARE_RSDP},
                            f'The firmware\'s RSDP at {FIRMWARE_RSDP} does not start with "RSD PTR ".')

    def test_no_rsdp_firmware_address_unreadable(self):
        words, remedy = READ_FAILURES["EIO"]
        self.rsdp_not_found("firmware-rsdp-unreadable", firmware_rsdp_image(),
                            {"NORVANE_FIRMWARE_RSDP": FIRMWARE_RSDP,
                             "NORVANE_MEMORY_REFUSED": "0x7FE2000-0x7FE2FFF:EIO"},
                            f"The firmware's RSDP at {FIRMWARE_RSDP} could not be read: {words} ({remedy}).")

    def test_no_access_image_missing(self):
        missing = RESULTS / "there-is-no.img"
        out = self.snap("no-access-image", env={
            "LD_LIBRARY_PATH": str(BUILD / "winio" / "image"),
            "NORVANE_MEMORY_IMAGE": str(missing)})
        if out:
            self.message_is(out, "ERROR", "WinIO Initialize Error!",
                            f"The memory image {missing} cannot be read: No such file or directory.")

    def test_real_library(self):
        """The library the program was built with, on this machine. Where
        /dev/mem can be read, or it cannot but the kernel's record can (root:
        its boot log and /sys/firmware/acpi/tables; this machine, CI), the
        window comes up and its tree holds every table the kernel's boot log
        lists, at the same addresses, under the root table the kernel used
        (or, reading memory, no RSDP at all: "RSDP PTR not found!"). Where
        neither can be read, the start-up failure."""
        out = self.snap("real-library")
        if not out:
            return
        listed = driver.kernel_table_list() if os.geteuid() == 0 else None
        devmem = os.access("/dev/mem", os.R_OK)
        if not devmem and listed is None:
            # Why, in the library's words, with what to do: whatever the
            # reason, it names /dev/mem.
            self.message_is(out, "ERROR", "WinIO Initialize Error!", re.compile(r"[^\n]*/dev/mem[^\n]*"))
            return
        self.exit_code_is(out, 0)
        if devmem and not (out / "tree.txt").exists():
            message = (out / "message.txt").read_text() if (out / "message.txt").exists() else ""
            with self.subTest("the message"):
                self.assertIn("\nRSDP PTR not found!\n", message,
                              'neither a tree nor "RSDP PTR not found!" on this machine')
            return
        with self.subTest("tree.txt"):
            self.assertTrue((out / "tree.txt").exists(), "no tree of this machine")
            tree = (out / "tree.txt").read_text(errors="replace")
            self.assertRegex(tree, r"(?m)^   RSDP:[0-9a-f]{8}$", "no RSDP line in this machine's tree")
            if listed is not None:
                problems = driver.tree_against_kernel_list(tree, listed)
                self.assertEqual(problems, [], "the tree lacks tables of the kernel's boot log")
        if not devmem:
            self.status_is(out, re.compile(r"RSDP and tables from the kernel's boot log[^\n]*"))

    # The kernel's record, where memory is closed or refuses reads ----------

    def record(self, name: str, tables: list, log: str | None = None, copies: tuple = ("FACP",)) -> dict:
        """The environment naming a record of the machine of TABLES in
        RESULTS/NAME-record/: its boot log (LOG, else the table list as the
        kernel prints it) and a tables folder with the kernel's copies named."""
        folder = RESULTS / f"{name}-record"
        folder.mkdir()
        (folder / "dmesg.txt").write_text(kernel_log(tables) if log is None else log)
        return {"NORVANE_KERNEL_LOG": str(folder / "dmesg.txt"),
                "NORVANE_KERNEL_TABLES": str(kernel_tables(tables, folder / "tables", *copies))}

    def closed_with_record(self, name: str, tables: list, log: str | None = None) -> tuple[Path, dict]:
        """The image that stands for closed memory (it does not exist), and the
        environment of a run over it with the record of TABLES (see record)."""
        missing = RESULTS / f"{name}-no-memory.img"
        return missing, {"LD_LIBRARY_PATH": str(BUILD / "winio" / "image"), "NORVANE_MEMORY_IMAGE": str(missing),
                         **self.record(name, tables, log=log)}

    def sample_from_record(self, out: Path, missing: Path, after: str = "") -> None:
        """The sample machine's window as the record alone gives it, memory
        closed; AFTER follows the status line's first sentence."""
        self.same(out / "tree.txt", expected("sample-tree.txt"))
        self.same(out / "summary.txt", SAMPLE_RECORD_SUMMARY)
        self.status_is(out, f"RSDP and tables from the kernel's boot log and its FACP copy: "
                            f"{closed_memory(missing)}.{after}")
        self.exit_code_is(out, 0)

    def test_lockdown_record_only(self):
        """Memory closed (lockdown: the image cannot be opened) and the kernel's
        record readable: the tree from the boot log's list, the FACS and DSDT
        from the FACP copy, "?" where the log prints nothing."""
        tables = machine_tables(IMAGES / "sample.img", int(SAMPLE_RSDP, 16))
        missing, env = self.closed_with_record("lockdown", tables)
        out = self.snap("lockdown", env=env)
        if not out:
            return
        self.sample_from_record(out, missing)
        self.picture(out / "window.png")
        self.absent(out / "message.txt")

    def test_strict_kernel_rsdt_from_record(self):
        """The RSDP in the BIOS area reads, the tables in ACPI memory are
        refused: the RSDT's entries come from the boot log, the FACS and DSDT
        from the FACP copy, their signatures from the log."""
        tables = machine_tables(IMAGES / "sample.img", int(SAMPLE_RSDP, 16))
        words, remedy = READ_FAILURES["EPERM"]
        out = self.snap("strict-kernel", IMAGES / "sample.img",
                        env={"NORVANE_MEMORY_REFUSED": f"{SAMPLE_TABLE_PAGES}:EPERM",
                             **self.record("strict-kernel", tables)})
        if not out:
            return
        self.same(out / "tree.txt", expected("sample-tree.txt"))
        self.same(out / "summary.txt", expected("sample-summary.txt"))
        self.status_is(out, re.compile(re.escape(
            f"RSDP read from the memory image {image_path('sample.img')} in the BIOS area at {SAMPLE_RSDP}; "
            "the RSDT's 10 entries from the kernel's boot log; the FACS and DSDT addresses from the kernel's "
            "FACP copy; 2 signatures from the kernel's boot log: ")
            # The first read refused: the RSDT's Length.
            + r"[1-9][0-9]* reads? " + re.escape(f"{words} from 0x7FE1FA6 on ")
            + re.escape(f"({remedy}).")))
        self.exit_code_is(out, 0)

    def test_strict_kernel_firmware_rsdp_from_record(self):
        """A UEFI-like machine (the RSDP only where the firmware says) whose
        RSDP lies in refused memory: the RSDP from the boot log, and all
        below it."""
        image = firmware_rsdp_image()
        tables = machine_tables(image, int(FIRMWARE_RSDP, 16))
        words, remedy = READ_FAILURES["EPERM"]
        out = self.snap("strict-kernel-uefi", image,
                        env={"NORVANE_FIRMWARE_RSDP": FIRMWARE_RSDP,
                             "NORVANE_MEMORY_REFUSED": "0x7FDF000-0x7FE2FFF:EPERM",
                             **self.record("strict-kernel-uefi", tables)})
        if not out:
            return
        self.same(out / "tree.txt", expected("sample-tree.txt").replace(
            "RSDP:000f59e0", f"RSDP:{int(FIRMWARE_RSDP, 16):08x}"))
        self.same(out / "summary.txt", SAMPLE_RECORD_SUMMARY)
        self.status_is(out, re.compile(re.escape(
            "RSDP from the kernel's boot log; the RSDT's 10 entries from the kernel's boot log; the FACS and "
            "DSDT addresses from the kernel's FACP copy; 2 signatures from the kernel's boot log: ")
            # The first read refused: the RSDP's signature.
            + r"[1-9][0-9]* reads? " + re.escape(f"{words} from {FIRMWARE_RSDP} on ")
            + re.escape(f"({remedy}).")))
        self.exit_code_is(out, 0)

    def test_rotated_log(self):
        """Memory refuses the RSDP, and the boot log no longer holds its table
        list: "RSDP PTR not found!", saying so after why the RSDP could not be
        read."""
        rotated = ("[86400.123456] audit: type=1400 audit(1700000000.000:42): apparmor=\"STATUS\"\n"
                   "[86401.000001] random: crng reseeded\n")
        words, remedy = READ_FAILURES["EPERM"]
        for name, image, env, reason in (
                ("rotated-log-uefi", firmware_rsdp_image(),
                 {"NORVANE_FIRMWARE_RSDP": FIRMWARE_RSDP, "NORVANE_MEMORY_REFUSED": "0x7FE2000-0x7FE2FFF:EPERM"},
                 f"The firmware's RSDP at {FIRMWARE_RSDP} could not be read: {words} ({remedy})."),
                ("rotated-log-bios", IMAGES / "sample.img",
                 {"NORVANE_MEMORY_REFUSED": "0xF0000-0xFFFFF:EPERM"},
                 f"The BIOS area (0xF0000-0xFFFFF) could not be read: {words} ({remedy}), and the firmware "
                 "gave the kernel no other address for the RSDP.")):
            with self.subTest(name):
                tables = machine_tables(IMAGES / "sample.img", int(SAMPLE_RSDP, 16))
                self.rsdp_not_found(name, image, {**env, **self.record(name, tables, log=rotated)},
                                    reason + " The kernel's boot log no longer holds its table list.")
        # Memory closed altogether (the image cannot be opened), the log read
        # but without the list: the same, not "WinIO Initialize Error!".
        with self.subTest("rotated-log-closed"):
            tables = machine_tables(IMAGES / "sample.img", int(SAMPLE_RSDP, 16))
            missing, env = self.closed_with_record("rotated-log-closed", tables, log=rotated)
            self.rsdp_not_found("rotated-log-closed", None, env,
                                f"Physical memory cannot be read: {closed_memory(missing)}. "
                                "The kernel's boot log no longer holds its table list.")

    def test_planted_log_lines(self):
        """Memory closed, and the boot log holds lines a user's process made
        the kernel print (its name "ACPI: RSDP 0xFF" in a segfault and an
        out-of-memory report) before the kernel's own list: the tree comes
        from the kernel's list alone."""
        tables = machine_tables(IMAGES / "sample.img", int(SAMPLE_RSDP, 16))
        planted = ("[ 4711.000001] ACPI: RSDP 0xFF[15356]: segfault at 0 ip 000055d0c8a4b139 sp "
                   "00007ffd5e8b7a60 error 6 in plant[55d0c8a4b000+1000] likely on CPU 1 (core 1, socket 0)\n"
                   "[ 4711.000002] Code: Unable to access opcode bytes at 0x55d0c8a4b10f.\n"
                   "[ 4712.000001] ACPI: RSDP 0xFF invoked oom-killer: gfp_mask=0x140cca(GFP_HIGHUSER_MOVABLE"
                   "|__GFP_COMP), order=0, oom_score_adj=0\n"
                   "[ 4712.000002] CPU: 1 PID: 15357 Comm: ACPI: RSDP 0xFF Not tainted 6.1.0-18-amd64 #1\n")
        missing, env = self.closed_with_record("planted", tables, log=planted + kernel_log(tables))
        out = self.snap("planted", env=env)
        if out:
            self.sample_from_record(out, missing)

    def test_override_and_dynamic_lines(self):
        """A boot log whose list names an SSDT replaced from the initrd and a
        table loaded later (a kernel address), and more such tables after the
        list: the tree is the firmware's, whole, and the status line names the
        override."""
        tables = machine_tables(IMAGES / "sample.img", int(SAMPLE_RSDP, 16))
        log = kernel_log(tables, after=(
            "[    1.204220] ACPI: Dynamic OEM Table Load:\n"
            "[    1.204230] ACPI: SSDT 0xFFFF9A1C40A3C000 0000F4 (v02 PmRef  Cpu0Ist  00003000 INTL 20160527)\n"))
        ssdt = next(line for line in log.splitlines() if "ACPI: SSDT 0x0000000007FE190D" in line)
        stamp = ssdt[:ssdt.index("]") + 2]
        upgrade = "ACPI: Table Upgrade: override [SSDT-BOCHS -  BXPC]"
        override = "ACPI: SSDT 0x0000000007FE190D Physical table override, new table: 0x0000000007FE3000"
        log = log.replace(ssdt + "\n", (
            f"{stamp}{upgrade}\n{stamp}{override}\n"
            f"{stamp}ACPI: SSDT 0x0000000007FE3000 0000CA (v01 BOCHS  BXPC     00000002 BXPC 00000001)\n"
            f"{stamp}ACPI: SSDT 0xFFFF9A1C40A3B000 000122 (v02 PmRef  ApIst    00003000 INTL 20160527)\n"))
        missing, env = self.closed_with_record("override", tables, log=log)
        out = self.snap("override", env=env)
        if out:
            self.sample_from_record(out, missing, " The kernel's boot log names tables replaced or added "
                                                  f'at boot: "{upgrade}"; "{override}".')

    # The details line --------------------------------------------------------

    def test_details_machine(self):
        """The details of tables selected by keyboard on the details machine:
        a wrong checksum, two tables that overlap, a table in System RAM, and
        refused tables with and without the kernel's copy."""
        image = IMAGES / "details.img"
        tables = machine_tables(image, 0xF5A00)
        (RESULTS / "details-memmap.txt").write_text(DETAILS_MEMORY_MAP)
        header = 'OEM "NVTEST" "NVDETAIL" revision 0x00000001, creator "NVMI" revision 0x20240101'
        words, remedy = READ_FAILURES["EPERM"]
        want = {
            "APIC": f"APIC at 0x7FF00300, 80 bytes (0x50), revision 3, checksum wrong (sum 0x11), {header}, "
                    "in ACPI Tables, overlaps HPET at 0x7FF00340",
            "HPET": f"HPET at 0x7FF00340, 56 bytes (0x38), revision 1, checksum ok, {header}, in ACPI Tables, "
                    "overlaps APIC at 0x7FF00300",
            "SSDT": f"SSDT at 0x00800000, 48 bytes (0x30), revision 2, checksum ok, {header}, in System RAM",
            "MCFG": f"MCFG at 0x7FF02000, 60 bytes (0x3C), revision 1, checksum ok, {header}, in ACPI Tables, "
                    "from the kernel's copy",
            # Its header is read first, and refused: the Length and the header
            # fields are the boot log's.
            "BGRT": f"BGRT at 0x7FF03000, 56 bytes (0x38), revision 1, checksum not known, {header}, "
                    f"in ACPI Tables, bytes 0x0-0x23 could not be read: {words} ({remedy})",
        }
        got = {}

        def select_each(snapshot: driver.Snapshot) -> None:
            for signature, rows in DETAILS_ROWS.items():
                snapshot.select_node(rows)
                got[signature] = snapshot.copy_details()

        out = self.snap("details", image, while_up=select_each,
                        env={"NORVANE_MEMORY_MAP": str(RESULTS / "details-memmap.txt"),
                             "NORVANE_MEMORY_REFUSED": DETAILS_REFUSED,
                             **self.record("details", tables, copies=("MCFG",))})
        if not out:
            return
        for signature, line in want.items():
            with self.subTest(signature):
                self.assertEqual(got.get(signature), line)
        self.same(out / "tree.txt", DETAILS_TREE)
        self.status_is(out, re.compile(re.escape(
            f"RSDP read from the memory image {image_path('details.img')} in the BIOS area at 0xF5A00; "
            "2 signatures from the kernel's boot log: ")
            + r"[1-9][0-9]* reads? " + re.escape(f"{words} from 0x7FF02000 on ({remedy}).")))
        self.exit_code_is(out, 0)

    # Another machine's tables ------------------------------------------------

    def sample_from_memory(self, out: Path) -> None:
        """The sample machine's window as its memory image gives it, at the end."""
        self.same(out / "tree.txt", expected("sample-tree.txt"))
        self.same(out / "summary.txt", expected("sample-summary.txt"))
        self.status_is(out, f"Read from the memory image {image_path('sample.img')}. "
                            f"RSDP in the BIOS area at {SAMPLE_RSDP}. Every read succeeded.")
        self.exit_code_is(out, 0)

    def test_dump_command_line(self):
        """norvane DUMP: the sample machine's own tables as acpidump text with
        their addresses give the memory image's tree, and its summary as far
        as the dump's 20 bytes of RSDP go; the DSDT's details and Export
        Tables read the dump. The machine's memory is not opened (it could
        not be here): File > This Machine then says why, and the dump stays."""
        dump = sample_dump() / "acpidump.txt"
        work = RESULTS / "dump-command-line-files"
        work.mkdir()
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            got["title"] = snapshot.window_title(snapshot.window)
            snapshot.select_node(SAMPLE_DSDT_DOWNS)
            got["details"] = snapshot.copy_details()
            got["export"] = snapshot.export_tables(work / "tables.txt")
            got["this machine"] = snapshot.this_machine()
            got["title after"] = snapshot.window_title(snapshot.window)

        missing = RESULTS / "dump-command-line-no-memory.img"
        out = self.snap("dump-command-line", args=[str(dump)], while_up=steps,
                        env={"LD_LIBRARY_PATH": str(BUILD / "winio" / "image"), "NORVANE_MEMORY_IMAGE": str(missing)})
        if not out:
            return
        self.same(out / "tree.txt", expected("sample-tree.txt"))
        self.same(out / "summary.txt", SAMPLE_DUMP_SUMMARY)
        self.status_is(out, f"Tables from the dump {dump}: each at the address it gives. No boot log: no memory map.")
        with self.subTest("the title"):
            self.assertEqual(got.get("title"), "Norvane — acpidump.txt")
            self.assertEqual(got.get("title after"), "Norvane — acpidump.txt")
        with self.subTest("the DSDT's details"):
            self.assertEqual(got.get("details"), SAMPLE_DSDT_DETAILS + "outside the memory map")
        with self.subTest("the export"):
            self.assertEqual(got.get("export"), "", "Export Tables showed a message")
            self.assertEqual((work / "tables.txt").read_text(), dump.read_text())
        with self.subTest("This Machine"):
            self.assertEqual(got.get("this machine"), box_copy(
                "ERROR", "WinIO Initialize Error!", f"The memory image {missing} cannot be read: No such file or directory."))
        self.exit_code_is(out, 0)

    def test_dump_file_open_with_boot_log(self):
        """File > Open…, by keyboard, over this machine: the sample machine's
        tables as most dumps hold them (every address 0, no RSDP or RSDT)
        with its boot log give the same tree; the summary and the memory map
        come from the log."""
        dump = RESULTS / "acpi-zero.txt"
        dump.write_text(zeroed_dump())
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            got["open"] = snapshot.open_dump(dump, SAMPLE_BOOT_LOG)
            got["title"] = snapshot.window_title(snapshot.window)
            snapshot.select_node(SAMPLE_DSDT_DOWNS)
            got["details"] = snapshot.copy_details()

        out = self.snap("dump-file-open", IMAGES / "sample.img", while_up=steps)
        if not out:
            return
        log = SAMPLE_BOOT_LOG
        with self.subTest("the open"):
            self.assertEqual(got.get("open"), "", "File > Open… showed a message")
            self.assertEqual(got.get("title"), "Norvane — acpi-zero.txt")
        self.same(out / "tree.txt", expected("sample-tree.txt"))
        self.same(out / "summary.txt", SAMPLE_RECORD_SUMMARY)
        self.status_is(out, f"Tables from the dump {dump}: 12 at the addresses in the boot log {log}. The memory map "
                            f"from {log} (its BIOS-e820 lines). The RSDP from the boot log {log}; the RSDT's 10 "
                            f"entries from the boot log {log}: 3 reads failed from 0xF59E0 on (not in the dump).")
        with self.subTest("the DSDT's details"):
            self.assertEqual(got.get("details"), SAMPLE_DSDT_DETAILS + "in Reserved")
        self.exit_code_is(out, 0)

    def test_dump_boot_log_then_this_machine(self):
        """norvane DUMP without a log: the dump's order; File > Open Boot
        Log… gives the machine's tree; File > This Machine opens memory (the
        sample image) and shows it."""
        dump = RESULTS / "acpi-later.txt"
        dump.write_text(zeroed_dump())
        trees = RESULTS / "dump-later-trees"
        trees.mkdir()
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            snapshot.save_tree(trees / "before.txt")
            got["open"] = snapshot.open_boot_log(SAMPLE_BOOT_LOG)
            got["status"] = snapshot.copy_status()
            snapshot.save_tree(trees / "with-log.txt")
            got["saved"] = snapshot.copy_status()
            got["this machine"] = snapshot.this_machine()
            got["title"] = snapshot.window_title(snapshot.window)

        out = self.snap("dump-later", IMAGES / "sample.img", args=[str(dump)], while_up=steps)
        if not out:
            return
        self.same(trees / "before.txt", SAMPLE_DUMP_ORDER_TREE)
        with self.subTest("the boot log"):
            self.assertEqual(got.get("open"), "", "File > Open Boot Log… showed a message")
            self.assertTrue(got.get("status", "").startswith(
                f"Tables from the dump {dump}: 12 at the addresses in the boot log {SAMPLE_BOOT_LOG}."), got.get("status"))
        self.same(trees / "with-log.txt", expected("sample-tree.txt"))
        with self.subTest("the save's line"):
            saved = trees / "with-log.txt"
            self.assertEqual(got.get("saved"), f'Saved the tree, {saved.stat().st_size} bytes, at the end of "{saved}".')
        with self.subTest("This Machine"):
            self.assertEqual(got.get("this machine"), "", "File > This Machine showed a message")
            self.assertEqual(got.get("title"), "Norvane")
        self.sample_from_memory(out)

    def test_sample_table_list(self):
        """The table list's columns on the sample machine, each row copied by
        Ctrl+C on its node: Length, Revision, OEM ID and OEM Table ID as the
        node's details line gives them, the checksum as it judges it, and the
        findings as the table window lists them (none, on this machine)."""
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            for downs in range(1, 15):
                got[downs] = (snapshot.copy_row(downs), snapshot.copy_details())

        out = self.snap("sample-table-list", IMAGES / "sample.img", while_up=steps)
        if not out:
            return
        labels = [line.strip().lstrip("-") for line in expected("sample-tree.txt").splitlines()[1:]]
        self.assertEqual(len(got), 14)
        for downs, (row, details) in sorted(got.items()):
            cells = row.split("\t")
            with self.subTest(labels[downs - 1]):
                self.assertEqual(len(cells), 7, row)
                self.assertEqual(cells[0], labels[downs - 1])
                signature = cells[0].split(":")[0]
                length = int(re.search(r", (\d+) bytes \(0x", details).group(1))
                self.assertEqual(cells[1], str(length), details)
                if signature == "FACS":
                    self.assertEqual(cells[5], "", "a FACS has no checksum")
                else:
                    self.assertIn(f"checksum {cells[5]}", details)
                if signature not in ("RSDP", "FACS"):
                    match = re.search(r'revision (\d+), checksum \w+, OEM "([^"]*)" "([^"]*)"', details)
                    self.assertIsNotNone(match, details)
                    self.assertEqual(cells[2:5], [match.group(1), match.group(2).rstrip(), match.group(3).rstrip()])
                self.assertEqual(cells[6], "0", "the sample's table windows list no findings")

    def test_details_after_each_change_of_source(self):
        """The details line after File > Open…, Open Boot Log… and This
        Machine: empty (Tab passes it by, to the status line) until a table
        of the new source is selected; This Machine gives back the table
        selected there, described from memory."""
        dump = RESULTS / "acpi-details-source.txt"
        dump.write_text(zeroed_dump())
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            snapshot.select_node(SAMPLE_DSDT_DOWNS)
            got["memory"] = snapshot.copy_details()
            got["open"] = snapshot.open_dump(dump)
            got["after open"] = snapshot.copy_details()
            snapshot.select_node(SAMPLE_DSDT_DOWNS)
            got["dump"] = snapshot.copy_details()
            got["log"] = snapshot.open_boot_log(SAMPLE_BOOT_LOG)
            got["after log"] = snapshot.copy_details()
            got["this machine"] = snapshot.this_machine()
            got["after this machine"] = snapshot.copy_details()

        out = self.snap("details-source", IMAGES / "sample.img", while_up=steps)
        if not out:
            return
        self.assertEqual(got.get("open"), "")
        self.assertEqual(got.get("log"), "")
        self.assertEqual(got.get("this machine"), "")
        # No memory map with the image, hence "outside the memory map".
        self.assertEqual(got.get("memory"), SAMPLE_DSDT_DETAILS + "outside the memory map")
        self.assertTrue(got.get("after open", "").startswith(f"Tables from the dump {dump}:"), got.get("after open"))
        # A table of the dump (in the dump's order there), described.
        self.assertRegex(got.get("dump", ""), r"^\S{4}( at 0x|, address not known)")
        self.assertTrue(got.get("after log", "").startswith(f"Tables from the dump {dump}: 12 at the addresses in "
                                                            f"the boot log {SAMPLE_BOOT_LOG}."), got.get("after log"))
        self.assertEqual(got.get("after this machine"), SAMPLE_DSDT_DETAILS + "outside the memory map")

    def test_dump_without_log(self):
        """norvane DUMP: every address 0, no RSDP or RSDT, no boot log: the
        dump's tables in its order, the FACS and DSDT where its FACP points."""
        dump = RESULTS / "acpi-no-log.txt"
        dump.write_text(zeroed_dump())
        out = self.snap("dump-no-log", args=[str(dump)])
        if not out:
            return
        self.same(out / "tree.txt", SAMPLE_DUMP_ORDER_TREE)
        self.same(out / "summary.txt", NO_RSDP_SUMMARY)
        self.status_is(out, f"Tables from the dump {dump}: the FACS and DSDT where its FACP points, 10 at addresses "
                            "not known. No boot log: no memory map, and the tables stand in the dump's order.")
        self.exit_code_is(out, 0)

    def test_dump_refused_at_start(self):
        """A dump on the command line that cannot be opened: the message names
        the file and the line, and the program ends; so does a command line
        that names too much, with the usage."""
        folder = sample_dump()
        text = (folder / "acpidump.txt").read_text()
        binary = RESULTS / "dsdt-as-text.txt"
        shutil.copy(folder / "expected" / "dsdt.dat", binary)
        longer = RESULTS / "dsdt-longer.txt"
        start, lines = block_of(text, "DSDT")
        longer.write_text(text.replace("    0000: 44 53 44 54 35 25 00 00", "    0000: 44 53 44 54 36 25 00 00", 1))
        huge = RESULTS / "huge.txt"
        with open(huge, "wb") as f:
            f.truncate((256 << 20) + 1)  # sparse: nothing on the disk
        cannot_open = "Cannot open another machine's tables: "
        for name, args, text_wanted in (
                ("binary", [str(binary)], cannot_open + f"{binary} line 1: a binary table (DSDT), not acpidump text: "
                                                        "open the folder that holds it, or its acpidump text"),
                ("length", [str(longer)], cannot_open + f"{longer} line {start}: the DSDT (to line {start + len(lines) - 1}"
                                                        "): it holds 0x2535 bytes, but its header gives Length 0x2536"),
                ("huge", [str(huge)], cannot_open + f"{huge} is larger than 256 MiB (268435457 bytes); nothing was read")):
            with self.subTest(name):
                out = self.snap(f"dump-refused-{name}", args=args)
                if out:
                    self.message_is(out, "ERROR", text_wanted)
                    # For a terminal too, on standard error.
                    self.assertIn("norvane: c" + text_wanted[1:] + "\n", (out / "program.log").read_text())
        with self.subTest("three files"):
            out = self.snap("dump-refused-command-line", args=["a", "b", "c"])
            if out:
                log = (out / "program.log").read_text()
                usage = log[log.find("Usage: "):].strip()
                self.assertTrue(usage.startswith("Usage: norvane [DUMP [BOOTLOG]]\n"), usage)
                self.message_is(out, "ERROR", "norvane: 3 files named; at most two: the dump and its boot log", usage)

    def test_dump_refused_by_file_open(self):
        """File > Open… of dumps at fault: a hex line cut short, a malformed
        one, two tables at one address. Each message names the file and the
        line; the window goes on showing this machine."""
        text = (sample_dump() / "acpidump.txt").read_text()
        start, apic = block_of(text, "APIC")
        hpet_start, hpet = block_of(text, "HPET")
        lines = text.split("\n")
        at = start + 1  # the APIC's hex line 0010, from 0

        def with_line(line: str) -> str:
            return "\n".join(lines[:at] + [line] + lines[at + 1:])

        cut = RESULTS / "apic-cut.txt"
        cut.write_text(with_line(apic[2][:14]))
        malformed = RESULTS / "apic-malformed.txt"
        malformed.write_text(with_line(apic[2][:13] + "5G" + apic[2][15:]))
        _, waet = block_of(text, "WAET")
        twice = RESULTS / "two-at-one-address.txt"
        twice.write_text(text + dump_text([hpet[0].replace("HPET", "WAET") + "\n" + "\n".join(waet[1:])]))
        bad_line = "\" where byte 2 of the line should be: the line is cut short or malformed"
        wanted = {
            "cut": f"{cut} line {start + 2}: \"{apic[2][13:14]}{bad_line}",
            "malformed": f"{malformed} line {start + 2}: \"5G {bad_line}",
            "twice": f"{twice} line {len(text.split(chr(10)))}: the WAET at 0x7FE16E9 and the HPET of {twice} line "
                     f"{hpet_start} stand at the same address with other bytes",
        }
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            got["cut"] = snapshot.open_dump(cut)
            got["malformed"] = snapshot.open_dump(malformed)
            got["twice"] = snapshot.open_dump(twice)
            got["title"] = snapshot.window_title(snapshot.window)

        out = self.snap("dump-refused-open", IMAGES / "sample.img", while_up=steps)
        if not out:
            return
        for name, message in wanted.items():
            with self.subTest(name):
                self.assertEqual(got.get(name), box_copy(
                    "ERROR", "Cannot open another machine's tables: " + message))
        with self.subTest("the title"):
            self.assertEqual(got.get("title"), "Norvane")
        self.sample_from_memory(out)

    def test_dump_folders_and_other_forms(self):
        """Another machine's tables in the other forms people hand over: a
        folder of binary files named as Windows tools name them (with other
        files beside them) and the boot log, an acpidump text whose RSDP
        header reads "RSD  @", and a dump whose boot log misses a table,
        which then stands under "Not listed at boot" and opens."""
        folder_source = sample_dump()
        tables = RESULTS / "windows-tables"
        tables.mkdir()
        names = {"rsdp": "RSDP.bin", "rsdt": "RSDT.aml", "facp": "FACP.dat", "facs": "acpi-q35-facs.dat",
                 "dsdt": "DSDT.aml", "apic": "APIC.bin", "ssdt": "SSDT1.aml", "hpet": "HPET.11"}
        for dat in sorted((folder_source / "expected").glob("*.dat")):
            shutil.copy(dat, tables / names.get(dat.stem, dat.stem.upper() + ".bin"))
        shutil.copy(folder_source / "expected" / "apic.dat", tables / "apic.dat")  # the same APIC twice
        (tables / "DSDT.dsl").write_text("DefinitionBlock (\"\", \"DSDT\", 1, \"BOCHS \", \"BXPC\", 1) {}\n")
        (tables / "tables.out").write_text((folder_source / "acpidump.txt").read_text())
        rsd = RESULTS / "acpi-rsd.txt"
        rsd.write_text((folder_source / "acpidump.txt").read_text().replace("RSDP @ ", "RSD  @ ", 1))
        short_log = RESULTS / "boot-without-waet.txt"
        short_log.write_text("".join(line + "\n" for line in SAMPLE_BOOT_LOG.read_text().splitlines()
                                     if "WAET" not in line))
        short = RESULTS / "acpi-late-waet.txt"
        short.write_text(zeroed_dump())
        got = {}

        def folder_steps(snapshot: driver.Snapshot) -> None:
            snapshot.select_node(SAMPLE_DSDT_DOWNS)
            got["folder dsdt"] = snapshot.copy_details()
            window = snapshot.open_table(SAMPLE_DSDT_DOWNS)
            got["folder dsdt fields"] = snapshot.copy_fields(window)
            snapshot.close_table(window)

        def rsd_steps(snapshot: driver.Snapshot) -> None:
            window = snapshot.open_table(SAMPLE_DSDT_DOWNS)
            got["rsd dsdt fields"] = snapshot.copy_fields(window)
            snapshot.close_table(window)

        def short_steps(snapshot: driver.Snapshot) -> None:
            # RSDP, RSDT, its FACP, FACS, DSDT and 8 more entries, then the group and its WAET.
            window = snapshot.open_table(15)
            got["waet title"] = snapshot.window_title(window)
            got["waet fields"] = snapshot.copy_fields(window)
            snapshot.close_table(window)

        sample_tree = expected("sample-tree.txt")
        out = self.snap("dump-forms-folder", args=[str(tables), str(SAMPLE_BOOT_LOG)], while_up=folder_steps)
        if out:
            self.same(out / "tree.txt", sample_tree)
            self.status_is(out, re.compile(
                re.escape(f"Tables from the dump {tables}: 14 at the addresses in the boot log {SAMPLE_BOOT_LOG}.")
                + ".*" + re.escape(f" APIC.bin and apic.dat of {tables} hold the same APIC; it is kept once. 2 files "
                                   f"of {tables} are not tables and were passed by: DSDT.dsl (its first bytes are no "
                                   "table signature), tables.out (")
                + ".*"))
            with self.subTest("the folder's DSDT"):
                self.assertEqual(got.get("folder dsdt"), SAMPLE_DSDT_DETAILS + "in Reserved")
            self.exit_code_is(out, 0)
        out = self.snap("dump-forms-rsd", args=[str(rsd)], while_up=rsd_steps)
        if out:
            self.same(out / "tree.txt", sample_tree)
            self.status_is(out, f"Tables from the dump {rsd}: each at the address it gives. No boot log: no memory map.")
            with self.subTest("the folder's DSDT window, as the acpidump text's"):
                self.assertIn("BXPC", got.get("folder dsdt fields", ""))
                self.assertEqual(got.get("folder dsdt fields"), got.get("rsd dsdt fields"))
            self.exit_code_is(out, 0)
        out = self.snap("dump-forms-short-log", args=[str(short), str(short_log)], while_up=short_steps)
        if out:
            self.same(out / "tree.txt", sample_tree.replace("     WAET:07fe1f7a\n", "")
                      + "  -Not listed at boot\n     WAET:????????????????\n")
            self.status_is(out, re.compile(".*" + re.escape(
                ' 1 table of the dump that no root table lists (loaded after boot?) stands under "Not listed at boot": '
                'WAET.')))
            with self.subTest("the WAET's window"):
                self.assertEqual(got.get("waet title"), "WAET (its address is not known)")
                self.assertIn("WAET", got.get("waet fields", ""))
            self.exit_code_is(out, 0)

    def test_dump_status_line_cases(self):
        """Dumps that open, with what the status line says of them: 300 SSDTs
        (the tree lists 100), a boot log of another machine (not used), a log
        whose table list rotated away."""
        zero = zeroed_dump()
        many = RESULTS / "ssdt-300.txt"
        _, ssdt = block_of(zero, "SSDT")
        many.write_text(zero + dump_text(["\n".join(ssdt)] * 299))
        dump = RESULTS / "acpi-status.txt"
        dump.write_text(zero)
        other = RESULTS / "other-boot.txt"
        other.write_text(SAMPLE_BOOT_LOG.read_text().replace("DSDT 0x0000000007FDF040 002535", "DSDT 0x0000000007FDF040 002536"))
        rotated = RESULTS / "rotated-boot.txt"
        rotated.write_text("".join(line + "\n" for line in SAMPLE_BOOT_LOG.read_text().splitlines() if "e820" in line)
                           + "[86400.123456] ACPI: button: power pressed\n")
        for name, args, status in (
                ("300-ssdts", [str(many)],
                 f"Tables from the dump {many}: the FACS and DSDT where its FACP points, 309 at addresses not known. "
                 "No boot log: no memory map, and the tables stand in the dump's order. The tree lists the first 100 of "
                 "309 tables, as it lists at most 100 entries of a root table."),
                ("other-machine", [str(dump), str(other)],
                 f"Tables from the dump {dump}: the FACS and DSDT where its FACP points, 10 at addresses not known. The "
                 f"boot log {other} does not match the dump: its DSDT is 0x2536 bytes long, the dump's 0x2535; its "
                 "addresses and memory map are not used."),
                ("rotated", [str(dump), str(rotated)],
                 f"Tables from the dump {dump}: the FACS and DSDT where its FACP points, 10 at addresses not known. The "
                 f"boot log {rotated} holds no table list (the kernel's log no longer held the boot's first lines when "
                 f"it was saved): the tables' addresses are not known. The memory map from {rotated} (its BIOS-e820 "
                 "lines).")):
            with self.subTest(name):
                out = self.snap(f"dump-status-{name}", args=args)
                if not out:
                    continue
                self.status_is(out, status)
                if name == "300-ssdts":
                    tree = (out / "tree.txt").read_text()
                    self.assertEqual(len(re.findall(r"(?m)^     \S{4}:", tree)), 100 - 1, tree)
                else:
                    self.same(out / "tree.txt", SAMPLE_DUMP_ORDER_TREE)
                self.exit_code_is(out, 0)

    def test_dump_product_keys(self):
        """A machine with an MSDM (a folder of its binary tables, as
        acpixtract -a writes them, with a made-up key): Export Tables leaves
        the MSDM out and says why; with "Include product keys" checked,
        acpixtract -a gets it back byte for byte. Save Table As asks before it
        writes it; its window shows the key masked."""
        folder = RESULTS / "msdm-tables"
        folder.mkdir()
        for table in (sample_dump() / "expected").glob("*.dat"):
            if table.name not in ("rsdp.dat", "rsdt.dat"):
                shutil.copy(table, folder / table.name)
        msdm = msdm_table(PRODUCT_KEY)
        (folder / "msdm.dat").write_bytes(msdm)
        work = RESULTS / "msdm-files"
        work.mkdir()
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            snapshot.save_tree(work / "tree.txt")
            rows = [line for line in (work / "tree.txt").read_text().splitlines()]
            row = next(i for i, line in enumerate(rows) if "MSDM:" in line)
            got["export"] = snapshot.export_tables(work / "without.txt")
            got["export with keys"] = snapshot.export_tables(work / "with.txt", product_keys=True)
            snapshot.select_node(row)
            got["save no"] = snapshot.save_table_as(work / "msdm-no.dat", product_key="no")
            got["save yes"] = snapshot.save_table_as(work / "msdm-yes.dat", product_key="yes")
            window = snapshot.open_table(row)
            got["fields"] = snapshot.copy_fields(window)
            # The bytes (Tab from the fields), all (Ctrl+A) as acpidump
            # prints them (Ctrl+Shift+C); then Show Product Key (Alt+K, the
            # button takes the keyboard, Shift+Tab back) and Hide again.
            snapshot.display.keys("Tab")
            got["bytes"] = snapshot.copy_marked(window, ["ctrl+a", "ctrl+shift+c"], "the MSDM's bytes")
            for shown in ("bytes shown", "bytes hidden again"):
                snapshot.display.keys("alt+k")
                before = got["bytes"] if shown == "bytes shown" else got["bytes shown"]
                got[shown] = self.copy_once_changed(snapshot, window, ["shift+Tab", "ctrl+a", "ctrl+shift+c"],
                                                    before, f"the MSDM's {shown}")
            snapshot.close_table(window)

        out = self.snap("dump-product-keys", args=[str(folder)], while_up=steps)
        if not out:
            return
        # A folder of tables holds no RSDP, RSDT or XSDT: those are named too.
        roots = ("RSDP", "RSDT", "XSDT")
        not_known = ", ".join(f"{sig} (its address is not known)" for sig in roots)
        why = "\n".join(f"the address of {sig} is not known" for sig in roots)
        with self.subTest("the export without product keys"):
            self.assertEqual(got.get("export"), box_copy(
                "Message", f"Exported 12 tables to \"{work / 'without.txt'}\"; not exported: {not_known}, MSDM (its "
                "address is not known)", why + "\nMSDM (its address is not known) holds a product key (a licence of the "
                "machine's Windows); product keys are exported only with \"Include product keys (MSDM, SLIC)\" "
                "checked"))
            extracted = self.acpixtract(work / "without.txt", work / "without")
            self.assertNotIn("msdm.dat", extracted)
            self.assertNotIn(PRODUCT_KEY[:5], (work / "without.txt").read_text())
        with self.subTest("the export with product keys"):
            self.assertEqual(got.get("export with keys"), box_copy(
                "Message", f"Exported 13 tables to \"{work / 'with.txt'}\"; not exported: {not_known}", why))
            extracted = self.acpixtract(work / "with.txt", work / "with")
            self.assertEqual((work / "with" / "msdm.dat").read_bytes() if "msdm.dat" in extracted else b"", msdm)
        with self.subTest("Save Table As"):
            question = box_copy("Product Key", "MSDM (its address is not known) holds a product key.",
                                "It is a licence of the machine's Windows: anyone who gets the file can read it. Save "
                                "it all the same?", buttons="Yes   No")
            self.assertEqual(got.get("save no"), question)
            self.absent(work / "msdm-no.dat")
            self.assertEqual(got.get("save yes"), question + "\n")
            self.assertEqual((work / "msdm-yes.dat").read_bytes() if (work / "msdm-yes.dat").exists() else b"", msdm)
        with self.subTest("the MSDM's window"):
            fields = got.get("fields", "")
            self.assertIn('"*****-*****-*****-*****-UVWXY"', fields)
            self.assertNotIn(PRODUCT_KEY[:5], fields)
        # The key lies at 56; all but its dashes and last five characters masked.
        hidden = {56 + i for i, c in enumerate(PRODUCT_KEY) if i + 5 < len(PRODUCT_KEY) and c != "-"}
        with self.subTest("the MSDM's bytes, masked"):
            self.assertEqual(got.get("bytes"), acpidump_lines(msdm, 0, hidden.__contains__))
            self.assertEqual(got.get("bytes hidden again"), acpidump_lines(msdm, 0, hidden.__contains__))
        with self.subTest("the MSDM's bytes after Show Product Key"):
            self.assertEqual(got.get("bytes shown"), acpidump_lines(msdm, 0))
        self.exit_code_is(out, 0)

    def copy_once_changed(self, snapshot: driver.Snapshot, window: str, keys: list[str], before: str,
                          what: str) -> str:
        """KEYS pressed once, then their last copied again until the copy
        differs from BEFORE (a button's mnemonic clicks it a moment later);
        gives the last copy."""
        text = snapshot.copy_marked(window, keys, what)
        deadline = time.monotonic() + driver.DEFAULT_TIMEOUT
        while text == before and time.monotonic() < deadline:
            time.sleep(0.2)
            text = snapshot.copy_marked(window, keys[-1:], what)
        return text

    def acpixtract(self, dump: Path, into: Path) -> list[str]:
        """acpixtract -a DUMP in INTO: the names of the files it wrote."""
        into.mkdir()
        done = subprocess.run(["acpixtract", "-a", str(dump)], cwd=into, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return sorted(p.name for p in into.iterdir())

    # The table window -------------------------------------------------------

    def table_windows(self, name: str, image: Path, tables: int, memory_map: str, expected_name: str,
                      tree: str, also=None) -> None:
        """Opens the window of each of the first TABLES nodes below the root
        by Enter, copies its fields (Ctrl+A, Ctrl+C) and its checks (Shift+Tab,
        Ctrl+A, Ctrl+C), closes it by Escape, and compares all with
        EXPECTED_NAME; the saved tree must be TREE. ALSO(snapshot, row,
        window) runs before each window closes."""
        (RESULTS / f"{name}-memmap.txt").write_text(memory_map)
        got = []

        def each_table(snapshot: driver.Snapshot) -> None:
            for row in range(1, tables + 1):
                window = snapshot.open_table(row)
                got.append(f"== {snapshot.window_title(window)}\n-- fields\n{snapshot.copy_fields(window)}\n"
                           f"-- checks\n{snapshot.copy_checks(window)}\n")
                if also is not None:
                    also(snapshot, row, window)
                snapshot.close_table(window)

        out = self.snap(name, image, while_up=each_table,
                        env={"NORVANE_MEMORY_MAP": str(RESULTS / f"{name}-memmap.txt")})
        (RESULTS / f"{name}-windows.txt").write_text("".join(got))
        if out:
            self.same(RESULTS / f"{name}-windows.txt", expected(expected_name))
            # The steps leave the main window as they found it.
            self.same(out / "tree.txt", tree)
            self.exit_code_is(out, 0)

    def test_sample_table_windows(self):
        """Every table of the sample machine in its window: the fields and
        the checks as copied, and the DSDT's Disassembly tab (Ctrl+Tab), in
        which Find (Ctrl+F) finds its DefinitionBlock."""
        asl = {}

        def disassemble_dsdt(snapshot: driver.Snapshot, row: int, window: str) -> None:
            if row == SAMPLE_DSDT_DOWNS:
                asl["text"] = snapshot.copy_disassembly(window)
                asl["found"] = snapshot.find_in_disassembly(window, "DefinitionBlock")
                # A search that fails leaves the match before it selected.
                asl["kept"] = snapshot.find_in_disassembly(window, "NoSuchNameInTheDsdt")

        self.table_windows("sample-tables", IMAGES / "sample.img", len(SAMPLE_TABLES), SAMPLE_MEMORY_MAP,
                           "sample-table-windows.txt", expected("sample-tree.txt"), also=disassemble_dsdt)
        (RESULTS / "sample-tables-dsdt.dsl").write_text(asl.get("text", ""))
        with self.subTest("the DSDT's disassembly"):
            self.assertRegex(asl.get("text", ""), r'(?m)^DefinitionBlock \("", "DSDT", 1, "BOCHS ", "BXPC    ", '
                                                  r'0x00000001\)$')
            self.assertEqual(asl.get("found"), "DefinitionBlock")
        with self.subTest("a failed Find keeps its place"):
            self.assertEqual(asl.get("kept"), "DefinitionBlock")

    def test_faults_table_windows(self):
        """The tables of the faults machine in their windows, each fault
        found: a short FACP whose DSDT and X_DSDT disagree and whose FACS lies
        in System RAM, MADT subtables of length 0 and past the end, reserved
        fields that are not zero."""
        self.table_windows("faults-tables", IMAGES / "faults.img", FAULTS_TABLES, FAULTS_MEMORY_MAP,
                           "faults-table-windows.txt", FAULTS_TREE)

    def test_table_window_keys(self):
        """The sample machine's APIC by the keyboard: Expand All (Ctrl+E)
        opens every row, so that the copy of the fields holds no summary;
        Collapse All (Ctrl+Shift+E) gives back the window as it opened. In
        the bytes (Tab), Go to Offset (Ctrl+G, 2c, Enter), a range by
        Shift+Right copied as hex (Ctrl+C) and as acpidump prints it
        (Ctrl+Shift+C); Escape leaves the window as Escape does."""
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            window = snapshot.open_table(SAMPLE_APIC_DOWNS)
            got["title"] = snapshot.window_title(window)
            got["expanded"] = snapshot.copy_marked(window, ["ctrl+e", "ctrl+a", "ctrl+c"], "the fields opened")
            got["collapsed"] = snapshot.copy_marked(window, ["ctrl+shift+e", "ctrl+a", "ctrl+c"],
                                                    "the fields closed")
            snapshot.display.keys("Tab", "ctrl+g")
            snapshot.display.type("2c")
            snapshot.display.keys("Return", *["shift+Right"] * 7)
            got["hex"] = snapshot.copy_marked(window, ["ctrl+c"], "the range as hex")
            got["dump"] = snapshot.copy_marked(window, ["ctrl+shift+c"], "the range as acpidump prints it")
            snapshot.close_table(window)

        (RESULTS / "table-keys-memmap.txt").write_text(SAMPLE_MEMORY_MAP)
        out = self.snap("table-keys", IMAGES / "sample.img", while_up=steps,
                        env={"NORVANE_MEMORY_MAP": str(RESULTS / "table-keys-memmap.txt")})
        if not out:
            return
        sections = expected("sample-table-windows.txt").split("== ")
        apic = next(section for section in sections if section.startswith(f"APIC at 0x{SAMPLE_APIC:08X}\n"))
        opened = apic.split("-- fields\n")[1].split("\n-- checks\n")[0].rstrip("\n")
        with self.subTest("the window"):
            self.assertEqual(got.get("title"), f"APIC at 0x{SAMPLE_APIC:08X}")
        with self.subTest("Expand All"):
            self.assertNotIn("UID 0x00, APIC ID 0x00, enabled", got.get("expanded", ""))
            self.assertEqual(got.get("expanded"), without_summaries(opened))
        with self.subTest("Collapse All"):
            self.assertEqual(got.get("collapsed"), opened)
        data = image_bytes(IMAGES / "sample.img", SAMPLE_APIC + 0x2C, 8)
        with self.subTest("the range as hex"):
            self.assertEqual(got.get("hex"), " ".join(f"{b:02X}" for b in data))
        with self.subTest("the range as acpidump prints it"):
            self.assertEqual(got.get("dump"), acpidump_lines(data, 0x2C))
        self.exit_code_is(out, 0)

    def test_table_window_at_twice_the_scale(self):
        """At QT_SCALE_FACTOR=2 on a 1600x1000 screen the FACP's window opens
        on the screen whole, at most 90 % of it."""
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            window = snapshot.open_table(3)
            got["title"] = snapshot.window_title(window)
            got["geometry"] = snapshot.display.run("xdotool", "getwindowgeometry", "--shell", window,
                                                   check=True).stdout.decode()
            (RESULTS / "table-scale2-facp.png").write_bytes(
                snapshot.display.steady_screenshot(window, "the FACP's window"))
            snapshot.close_table(window)

        out = self.snap("table-scale2", IMAGES / "sample.img", while_up=steps, env={"QT_SCALE_FACTOR": "2"},
                        screen="1600x1000x24")
        if not out:
            return
        with self.subTest("the window"):
            self.assertEqual(got.get("title"), "FACP at 0x07FE1575")
        geometry = dict(line.split("=", 1) for line in got.get("geometry", "").split() if "=" in line)
        with self.subTest("on the screen"):
            x, y, width, height = (int(geometry.get(k, -1)) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            self.assertTrue(x >= 0 and y >= 0 and x + width <= 1600 and y + height <= 1000,
                            f"the window at {x},{y}, {width}x{height}, on a 1600x1000 screen")
            self.assertLessEqual(width, 1440)
            self.assertLessEqual(height, 900)

    def test_arm_table_windows(self):
        """A folder of ACPICA's IORT, PPTT and GTDT templates (iasl -T, compiled
        by iasl), the PPTT's private resource set to its cache's offset: each
        table's window, its fields and checks as copied; in the PPTT, Enter on
        the private resource goes to the cache."""
        folder = RESULTS / "arm-tables"
        folder.mkdir()
        work = RESULTS / "arm-templates"
        work.mkdir()
        for sig in ("iort", "pptt", "gtdt"):
            subprocess.run(["iasl", "-T", sig.upper()], cwd=work, capture_output=True, check=True)
            subprocess.run(["iasl", f"{sig}.asl"], cwd=work, capture_output=True, check=True)
            table = bytearray((work / f"{sig}.aml").read_bytes())
            if sig == "pptt":
                # The Processor Hierarchy Node's one private resource (at
                # 0x38): the Cache Type Structure at 0x3C.
                table[0x38:0x3C] = struct.pack("<I", 0x3C)
                table[9] = 0
                table[9] = -sum(table) & 0xFF
            (folder / f"{sig}.dat").write_bytes(bytes(table))
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            snapshot.save_tree(RESULTS / "arm-tables-tree.txt")
            lines = (RESULTS / "arm-tables-tree.txt").read_text().splitlines()
            windows = []
            for sig in ("IORT", "PPTT", "GTDT"):
                row = next(i for i, line in enumerate(lines) if f"{sig}:" in line)
                window = snapshot.open_table(row)
                windows.append(f"== {snapshot.window_title(window)}\n-- fields\n{snapshot.copy_fields(window)}\n"
                               f"-- checks\n{snapshot.copy_checks(window)}\n")
                if sig == "PPTT":
                    # Home, down to the Processor Hierarchy Node (row 9),
                    # open it, down to its Private Resource (8 rows), Enter.
                    snapshot.display.focus(window)
                    snapshot.display.keys("Home", *["Down"] * 9, "Right", *["Down"] * 8)
                    got["reference"] = snapshot.copy_marked(window, ["ctrl+c"], "Ctrl+C on the private resource")
                    snapshot.display.keys("Return")
                    got["after Enter"] = snapshot.copy_marked(window, ["ctrl+c"], "Ctrl+C after Enter")
                snapshot.close_table(window)
            got["windows"] = "".join(windows)

        out = self.snap("arm-table-windows", args=[str(folder)], while_up=steps)
        (RESULTS / "arm-table-windows.txt").write_text(got.get("windows", ""))
        if not out:
            return
        self.same(RESULTS / "arm-table-windows.txt", expected("arm-table-windows.txt"))
        with self.subTest("the PPTT's reference"):
            self.assertEqual(got.get("reference"),
                             "  0x0038\t4\tPrivate resources[0]\t0x0000003C\t→ 0x003C Cache Type Structure")
            self.assertTrue(got.get("after Enter", "").startswith("0x003C\t24\tCache Type Structure\t"
                                                                  "Size 0x00000000, Ways 0x00, Next 0x00000000\n"),
                            got.get("after Enter"))
        self.exit_code_is(out, 0)


    def test_sample_namespace(self):
        """The sample machine's namespace window by Ctrl+Shift+N: its copy
        (Ctrl+A, Ctrl+C) is the expected text, and holds every object that
        acpiexec lists after loading the same DSDT and SSDT, with its type
        and table; the filter narrows it to a _HID value; Enter opens the
        DSDT's Disassembly tab at the line that defines the object."""
        got = {}

        def namespace(snapshot: driver.Snapshot) -> None:
            window = snapshot.open_namespace()
            got["title"] = snapshot.window_title(window)
            got["copy"] = snapshot.copy_namespace(window)
            snapshot.filter_namespace(window, "QEMU0002")
            got["filtered"] = snapshot.copy_namespace(window)
            table, line = snapshot.open_definition(window)
            got["table"] = snapshot.window_title(table)
            got["line"] = line
            snapshot.close_table(table)
            snapshot.display.focus(window)
            snapshot.display.keys("Escape")
            snapshot.wait_gone("the namespace window", window)

        out = self.snap("sample-namespace", IMAGES / "sample.img", while_up=namespace)
        # The clipboard's text comes without its last line end.
        (RESULTS / "sample-namespace.txt").write_text(got.get("copy", "").rstrip("\n") + "\n")
        if not out:
            return
        self.assertEqual(got.get("title"), "Namespace — this machine")
        self.same(RESULTS / "sample-namespace.txt", expected("sample-namespace.txt"))
        with self.subTest("against acpiexec"):
            tables = machine_tables(IMAGES / "sample.img", int(SAMPLE_RSDP, 16))
            aml = [t for t in tables if t[0] == "DSDT"] + [t for t in tables if t[0] == "SSDT"]
            names = ["DSDT"] + [f"SSDT{i}" for i in range(1, len(aml))]
            ours = {}
            for line in got.get("copy", "").splitlines():
                fields = line.split("\t")
                self.assertEqual(len(fields), 6, line)
                ours.setdefault(fields[0], (fields[1], fields[2]))
            theirs, _ = acpiexec_namespace([data for _, _, data in aml])
            compared, differences = 0, []
            for path, kind, owner in theirs:
                if owner == 0 and path in ACPIEXEC_OWN:
                    continue
                want = (kind, names[owner - 1] if 0 < owner <= len(names) else f"owner {owner}")
                if ours.get(path) != want:
                    differences.append(f"{path}: acpiexec {want}, we {ours.get(path)}")
                compared += 1
            self.assertEqual(differences, [])
            self.assertGreater(compared, 300)
        self.assertEqual(got.get("filtered", "").splitlines(),
                         [l for l in expected("sample-namespace.txt").splitlines()
                          if l.split("\t")[0] in ("\\_SB", "\\_SB.PCI0", "\\_SB.PCI0.FWCF", "\\_SB.PCI0.FWCF._HID")])
        self.assertEqual(got.get("table"), "DSDT at 0x07FDF040")
        self.assertRegex(got.get("line", ""), r'^\s*Name \(_HID, "QEMU0002"\)')
        self.exit_code_is(out, 0)

    def dump_namespace(self, name: str, title: str, open_dump=None, **options) -> None:
        """The namespace window of a dump (opened by OPEN_DUMP(snapshot), or
        from the command line in OPTIONS): titled TITLE, its copy the sample
        machine's expected text."""
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            if open_dump is not None:
                got["open"] = open_dump(snapshot)
            window = snapshot.open_namespace()
            got["title"] = snapshot.window_title(window)
            got["copy"] = snapshot.copy_namespace(window)
            snapshot.display.keys("Escape")
            snapshot.wait_gone("the namespace window", window)

        out = self.snap(name, while_up=steps, **options)
        (RESULTS / f"{name}.txt").write_text(got.get("copy", "").rstrip("\n") + "\n")
        if not out:
            return
        self.assertEqual(got.get("open", ""), "", "opening the dump showed a message")
        self.assertEqual(got.get("title"), title)
        self.same(RESULTS / f"{name}.txt", expected("sample-namespace.txt"))
        self.exit_code_is(out, 0)

    def test_dump_namespace_without_log(self):
        """norvane DUMP, no boot log: the namespace of the dump's DSDT and
        SSDT, as the sample machine's."""
        dump = sample_dump() / "acpidump.txt"
        self.dump_namespace("dump-namespace", "Namespace — acpidump.txt", args=[str(dump)],
                            env={"LD_LIBRARY_PATH": str(BUILD / "winio" / "image"),
                                 "NORVANE_MEMORY_IMAGE": str(RESULTS / "dump-namespace-no-memory.img")})

    def test_dump_namespace_with_log(self):
        """File > Open… of a dump whose addresses are all 0, with its boot
        log: the same namespace."""
        dump = RESULTS / "acpi-zero-namespace.txt"
        dump.write_text(zeroed_dump())
        self.dump_namespace("dump-namespace-log", "Namespace — acpi-zero-namespace.txt",
                            open_dump=lambda snapshot: snapshot.open_dump(dump, SAMPLE_BOOT_LOG),
                            image=IMAGES / "sample.img")

    def test_disassembly_without_iasl(self):
        """iasl not on the PATH: the DSDT's Disassembly tab says what to install."""
        got = {}
        no_iasl = RESULTS / "no-iasl-bin"
        no_iasl.mkdir()

        def dsdt_disassembly(snapshot: driver.Snapshot) -> None:
            window = snapshot.open_table(SAMPLE_DSDT_DOWNS)
            got["message"] = snapshot.copy_disassembly(window)
            snapshot.close_table(window)

        out = self.snap("no-iasl", IMAGES / "sample.img", while_up=dsdt_disassembly, env={"PATH": str(no_iasl)})
        if out:
            with self.subTest("the message"):
                self.assertEqual(got.get("message"), NO_IASL)
            self.exit_code_is(out, 0)

    def test_disassembly_where_iasl_e_fails(self):
        """A machine whose two SSDTs define the same name (a folder of its
        tables: the sample machine's, and two SSDTs compiled here from ASL),
        so that "iasl -e" with every SSDT fails with AE_ALREADY_EXISTS: the
        DSDT's Disassembly tab shows its ASL all the same, Find finds its
        DefinitionBlock, and the first line names the SSDT left out."""
        folder = RESULTS / "clash-tables"
        folder.mkdir()
        for table in (sample_dump() / "expected").glob("*.dat"):
            if table.name not in ("rsdp.dat", "rsdt.dat"):
                shutil.copy(table, folder / table.name)
        work = RESULTS / "clash-files"
        work.mkdir()
        for name, value in (("ssdt2", 1), ("ssdt3", 2)):
            (work / f"{name}.asl").write_text(
                f'DefinitionBlock ("", "SSDT", 2, "NVTEST", "CLASH{value}", 1)\n'
                f'{{\n    Scope (\\_SB) {{ Name (NVDP, {value}) }}\n}}\n')
            compiled = subprocess.run(["iasl", "-p", name, f"{name}.asl"], cwd=work, capture_output=True, text=True)
            self.assertEqual(compiled.returncode, 0, compiled.stdout + compiled.stderr)
            shutil.copy(work / f"{name}.aml", folder / f"{name}.dat")
        plain = subprocess.run(["iasl", "-e", str(folder / "ssdt.dat"), str(folder / "ssdt2.dat"),
                                str(folder / "ssdt3.dat"), "-p", str(work / "dsdt"), "-d", str(folder / "dsdt.dat")],
                               cwd=work, capture_output=True, text=True)
        with self.subTest("iasl -e with every SSDT"):
            self.assertNotEqual(plain.returncode, 0)
            self.assertIn("AE_ALREADY_EXISTS", plain.stdout + plain.stderr)
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            snapshot.save_tree(work / "tree.txt")
            rows = (work / "tree.txt").read_text().splitlines()
            window = snapshot.open_table(next(i for i, line in enumerate(rows) if "DSDT:" in line))
            got["asl"] = snapshot.copy_disassembly(window)
            got["found"] = snapshot.find_in_disassembly(window, "DefinitionBlock")
            snapshot.close_table(window)

        out = self.snap("disassembly-clash", args=[str(folder)], while_up=steps)
        if not out:
            return
        (RESULTS / "disassembly-clash.dsl").write_text(got.get("asl", ""))
        with self.subTest("the ASL"):
            self.assertRegex(got.get("asl", ""), r'(?m)^DefinitionBlock \("", "DSDT", 1, "BOCHS ", "BXPC    ", ')
            self.assertEqual(got.get("found"), "DefinitionBlock")
        with self.subTest("the first line"):
            self.assertEqual(got.get("asl", "").split("\n")[0],
                             "// Not given to iasl: SSDT3 (its address is not known): iasl could not load it, as it "
                             "defines \\_SB.NVDP, which another table defines too (AE_ALREADY_EXISTS)")
        with self.subTest("iasl's own advice"):
            self.assertNotIn("iasl -e", got.get("asl", ""))
        self.exit_code_is(out, 0)


    def test_sample_find_and_findings(self):
        """Find in Tables on the sample machine by Ctrl+Shift+F, as the user
        types: a _HID value, whose Enter opens the DSDT's Disassembly tab at
        the line that defines it, and a field of the FACP, whose Enter
        selects it in the FACP's window. Boot Log Findings (Ctrl+Shift+L)
        says that this machine's log is not read, and what the namespace
        shows."""
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            window = snapshot.open_find()
            got["title"] = snapshot.window_title(window)
            got["hid"] = snapshot.find(window, "QEMU0002")
            table, got["definition"] = snapshot.open_place(window, 0)
            got["table"] = snapshot.window_title(table)
            snapshot.close_table(table)
            got["field"] = snapshot.find(window, "pm1a_evt_blk: 0x")
            table, got["selected"] = snapshot.open_place(window, 0)
            got["field table"] = snapshot.window_title(table)
            snapshot.close_table(table)
            snapshot.close_window(window, "the Find in Tables window")
            findings = snapshot.open_findings()
            got["findings title"] = snapshot.window_title(findings)
            snapshot.close_window(findings, "the Boot Log Findings window")

        out = self.snap("sample-find", IMAGES / "sample.img", while_up=steps)
        if not out:
            return
        with self.subTest("the search"):
            self.assertEqual(got.get("title"), "Find in Tables — this machine")
            # The firmware configuration device's _HID, and the string it holds.
            self.assertEqual(got.get("hid"), "DSDT\t\\_SB.PCI0.FWCF._HID\t_HID \"QEMU0002\"\n"
                                             "DSDT\t\\_SB.PCI0.FWCF\t\"QEMU0002\"")
            self.assertEqual(got.get("field"), "FACP\tPM1a_EVT_BLK at 0x0038\tPM1a_EVT_BLK: 0x00000600")
        with self.subTest("Enter on the _HID"):
            self.assertRegex(got.get("table", ""), r"^DSDT at 0x")
            self.assertIn('Name (_HID, "QEMU0002")', got.get("definition", ""))
        with self.subTest("Enter on the field"):
            self.assertRegex(got.get("field table", ""), r"^FACP at 0x")
            self.assertRegex(got.get("selected", ""), r"^0x0038\t4\tPM1a_EVT_BLK\t")
        with self.subTest("Boot Log Findings"):
            self.assertEqual(got.get("findings title"), "Boot Log Findings — this machine")
        self.exit_code_is(out, 0)

    def fault_machine(self) -> Path:
        """The fault machine's tables (tests/expected/fault-machine/make-dump,
        iasl), in RESULTS/fault-tables."""
        tables = RESULTS / "fault-tables"
        if not tables.exists():
            subprocess.run([str(FAULT_MACHINE / "make-dump"), str(tables)], check=True)
        return tables

    def test_fault_machine_findings(self):
        """norvane DUMP BOOTLOG on the fault machine (compiled from ASL with
        iasl here): Boot Log Findings by Ctrl+Shift+L, copied by Ctrl+A,
        Ctrl+C, are the expected lines; Enter on the FADT's finding selects
        the FACP's GPE0_BLK_LEN; Find in Tables finds both definitions of the
        method defined twice."""
        tables = self.fault_machine()
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            window = snapshot.open_findings()
            got["title"] = snapshot.window_title(window)
            got["findings"] = snapshot.copy_findings(window)
            table, got["field"] = snapshot.open_place(window, 0)
            got["table"] = snapshot.window_title(table)
            snapshot.close_table(table)
            snapshot.close_window(window, "the Boot Log Findings window")
            find = snapshot.open_find()
            got["found"] = snapshot.find(find, "rp05._s0w")
            snapshot.close_window(find, "the Find in Tables window")

        out = self.snap("fault-findings", args=[str(tables), str(FAULT_MACHINE / "dmesg.txt")], while_up=steps,
                        env={"LD_LIBRARY_PATH": str(BUILD / "winio" / "image"),
                             "NORVANE_MEMORY_IMAGE": str(RESULTS / "fault-findings-no-memory.img")})
        # The clipboard's text comes without its last line end.
        (RESULTS / "fault-findings.txt").write_text(got.get("findings", "").rstrip("\n") + "\n")
        if not out:
            return
        self.assertEqual(got.get("title"), "Boot Log Findings — fault-tables")
        self.same(RESULTS / "fault-findings.txt", expected("fault-machine/findings.txt"))
        with self.subTest("Enter on the FADT's finding"):
            self.assertRegex(got.get("table", ""), r"^FACP at 0x0*7FFE2000$")
            self.assertRegex(got.get("field", ""), r"^0x005C\t1\tGPE0_BLK_LEN\t")
        with self.subTest("Find in Tables"):
            self.assertEqual(got.get("found"), "DSDT\t\\_SB.PCI0.RP05._S0W\t\\_SB.PCI0.RP05._S0W (Method)\n"
                                               "SSDT2\t\\_SB.PCI0.RP05._S0W\t\\_SB.PCI0.RP05._S0W (Method)")
        self.exit_code_is(out, 0)

    def test_fault_machine_without_log(self):
        """norvane DUMP, no boot log, on the fault machine: Boot Log Findings
        lists what the namespace shows."""
        tables = self.fault_machine()
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            window = snapshot.open_findings()
            got["findings"] = snapshot.copy_findings(window)
            snapshot.close_window(window, "the Boot Log Findings window")

        out = self.snap("fault-no-log", args=[str(tables)], while_up=steps,
                        env={"LD_LIBRARY_PATH": str(BUILD / "winio" / "image"),
                             "NORVANE_MEMORY_IMAGE": str(RESULTS / "fault-no-log-no-memory.img")})
        (RESULTS / "fault-no-log-findings.txt").write_text(got.get("findings", "").rstrip("\n") + "\n")
        if out:
            self.same(RESULTS / "fault-no-log-findings.txt", expected("fault-machine/namespace-findings.txt"))
            self.exit_code_is(out, 0)

    def test_fault_machine_namespace(self):
        """norvane DUMP BOOTLOG on the fault machine (compiled from ASL with
        iasl here): the namespace window by Ctrl+Shift+N, its copy (Ctrl+A,
        Ctrl+C) the expected text, which holds every object acpiexec lists
        after loading the same tables, with its type and table; each other
        row is one the kernel does not make (a second definition, one under
        If, an External, a Scope nothing defines and what it holds). The
        filter narrows it; Enter on an object opens its table's Disassembly
        tab at the line that defines it: SSDT1's HS15, where iasl -e with
        the other tables fails, Find finds DefinitionBlock and the first
        line names SSDT2, left out; SSDT2's MSG0; the DSDT's _REG."""
        tables = self.fault_machine()
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            window = snapshot.open_namespace()
            got["title"] = snapshot.window_title(window)
            got["copy"] = snapshot.copy_namespace(window)
            for name in ("HS15", "MSG0", "_REG"):
                snapshot.filter_namespace(window, name)
                got[name, "filtered"] = snapshot.copy_namespace(window)
                table, got[name, "line"] = snapshot.open_definition(window)
                got[name, "table"] = snapshot.window_title(table)
                if name == "HS15":
                    got[name, "found"] = snapshot.find_in_disassembly(table, "DefinitionBlock")
                got[name, "asl"] = snapshot.copy_marked(table, ["ctrl+a", "ctrl+c"],
                                                        "Ctrl+A, Ctrl+C in the Disassembly tab")
                snapshot.close_table(table)
            snapshot.display.focus(window)
            snapshot.display.keys("Escape")
            snapshot.wait_gone("the namespace window", window)

        out = self.snap("fault-namespace", args=[str(tables), str(FAULT_MACHINE / "dmesg.txt")], while_up=steps,
                        env={"LD_LIBRARY_PATH": str(BUILD / "winio" / "image"),
                             "NORVANE_MEMORY_IMAGE": str(RESULTS / "fault-namespace-no-memory.img")})
        # The clipboard's text comes without its last line end.
        (RESULTS / "fault-namespace.txt").write_text(got.get("copy", "").rstrip("\n") + "\n")
        for name in ("HS15", "MSG0", "_REG"):
            (RESULTS / f"fault-namespace-{name}.dsl").write_text(got.get((name, "asl"), ""))
        if not out:
            return
        self.assertEqual(got.get("title"), "Namespace — fault-tables")
        self.same(RESULTS / "fault-namespace.txt", expected("fault-machine/namespace.txt"))
        rows = [line.split("\t") for line in got.get("copy", "").splitlines()]
        with self.subTest("against acpiexec"):
            for fields in rows:
                self.assertEqual(len(fields), 6, fields)
            first = {}
            for fields in rows:
                first.setdefault(fields[0], fields)
            # acpiexec refuses a table whose checksum is wrong (SSDT1's); the
            # kernel warns and loads it.
            aml = [with_checksum((tables / f"{t}.dat").read_bytes()) for t in ("dsdt", "ssdt1", "ssdt2")]
            theirs, said = acpiexec_namespace(aml)
            self.assertIn("Could not resolve symbol [\\_SB.PCI0.XHC.RHUB], AE_NOT_FOUND", said)
            self.assertIn("Failure creating named object [\\_SB.PCI0.RP05._S0W], AE_ALREADY_EXISTS", said)
            names = ["DSDT", "SSDT1", "SSDT2"]
            listed, compared, differences = set(), 0, []
            for path, kind, owner in theirs:
                listed.add(path)
                if owner == 0 and path in ACPIEXEC_OWN:
                    continue
                want = (kind, names[owner - 1] if 0 < owner <= len(names) else f"owner {owner}")
                ours = tuple(first[path][1:3]) if path in first else None
                if ours != want:
                    differences.append(f"{path}: acpiexec {want}, we {ours}")
                compared += 1
            self.assertEqual(differences, [])
            self.assertGreaterEqual(compared, 15)
            # What we list and acpiexec does not: each row, and why the kernel
            # does not make it.
            externals = set()
            for t in ("dsdt", "ssdt1", "ssdt2"):
                externals |= set(re.findall(r"External \((\\[A-Z0-9_.]+)", (FAULT_MACHINE / f"{t}.asl").read_text()))
            not_made, seen = {}, set()
            for path, kind, table, _, _, condition in rows:
                parent = path.rsplit(".", 1)[0] if "." in path else None
                if path in seen:
                    why = "defined again"
                elif path in listed:
                    why = None
                elif kind == "Scope":
                    why = "Scope nothing defines"
                elif path in externals:
                    # iasl puts each External in an If (Zero) block.
                    why = "External"
                elif condition:
                    why = condition
                elif parent in not_made and not_made[parent] in ("Scope nothing defines", "beneath it", "If"):
                    why = "beneath it"
                else:
                    why = "acpiexec does not list it"
                seen.add(path)
                if why:
                    not_made[path if why != "defined again" else path + " " + table] = why
            self.assertEqual(not_made, {
                "\\_SB.PCI0.XHC": "Scope nothing defines",
                "\\_SB.PCI0.XHC.RHUB": "Scope nothing defines",
                "\\_SB.PCI0.XHC.RHUB.HS14": "External",
                "\\_SB.PCI0.XHC.RHUB.HS15": "beneath it",
                "\\_SB.PCI0.XHC.RHUB.HS15._ADR": "beneath it",
                "\\_SB.PCI0.RP05._S0W SSDT2": "defined again",
                "\\_SB.DEV1": "If",
                "\\_SB.DEV1._HID": "If",
                "\\_SB.DEV1._STR": "If",
            })
        copied = got.get("copy", "").splitlines()
        with self.subTest("the filter"):
            for name, shown in (("HS15", ("\\_SB", "\\_SB.PCI0", "\\_SB.PCI0.XHC", "\\_SB.PCI0.XHC.RHUB",
                                          "\\_SB.PCI0.XHC.RHUB.HS15", "\\_SB.PCI0.XHC.RHUB.HS15._ADR")),
                                ("MSG0", ("\\_SB", "\\_SB.PCI0", "\\_SB.PCI0.RP05", "\\_SB.PCI0.RP05.MSG0")),
                                ("_REG", ("\\_SB", "\\_SB.PCI0", "\\_SB.PCI0.LPCB", "\\_SB.PCI0.LPCB.EC0",
                                          "\\_SB.PCI0.LPCB.EC0._REG"))):
                self.assertEqual(got.get((name, "filtered"), "").splitlines(),
                                 [line for line in copied if line.split("\t")[0] in shown], name)
        with self.subTest("Enter on SSDT1's HS15"):
            self.assertRegex(got.get(("HS15", "table"), ""), r"^SSDT at 0x0*7FFE4000$")
            self.assertRegex(got.get(("HS15", "line"), ""), r"^\s*Device \(HS15\)")
            self.assertEqual(got.get(("HS15", "found")), "DefinitionBlock")
            asl = got.get(("HS15", "asl"), "")
            self.assertRegex(asl, r'(?m)^DefinitionBlock \("", "SSDT", 2, "NVFLT ", "XhcRhub", 0x00000001\)')
            # iasl -e with the DSDT and SSDT2 fails on SSDT2's second _S0W.
            self.assertEqual(asl.split("\n")[0],
                             "// Not given to iasl: SSDT at 0x7FFE5000: iasl could not load it, as it defines "
                             "\\_SB.PCI0.RP05._S0W, which another table defines too (AE_ALREADY_EXISTS)")
            self.assertNotIn("iasl -e", asl)
        with self.subTest("Enter on SSDT2's MSG0"):
            self.assertRegex(got.get(("MSG0", "table"), ""), r"^SSDT at 0x0*7FFE5000$")
            self.assertRegex(got.get(("MSG0", "line"), ""), r'^\s*Name \(MSG0, "RP05 power"\)')
            # SSDT2 itself defines the DSDT's _S0W again: the DSDT is left out.
            self.assertEqual(got.get(("MSG0", "asl"), "").split("\n")[0],
                             "// Not given to iasl: DSDT at 0x7FFE3000: it defines \\_SB.PCI0.RP05._S0W, which this "
                             "table defines too, and iasl could not load both (AE_ALREADY_EXISTS)")
        with self.subTest("Enter on the DSDT's _REG"):
            self.assertRegex(got.get(("_REG", "table"), ""), r"^DSDT at 0x0*7FFE3000$")
            self.assertRegex(got.get(("_REG", "line"), ""), r"^\s*Method \(_REG, 2, NotSerialized\)")
            self.assertEqual(got.get(("_REG", "asl"), "").split("\n")[0],
                             "// Not given to iasl: SSDT at 0x7FFE5000: it defines \\_SB.PCI0.RP05._S0W, which this "
                             "table defines too, and iasl could not load both (AE_ALREADY_EXISTS)")
        self.exit_code_is(out, 0)

    def test_two_saves_append(self):
        out = self.snap("two-saves", IMAGES / "example.img", saves=2)
        if out:
            self.same(out / "tree.txt", expected("example-tree.txt") * 2)
            self.exit_code_is(out, 0)

    def test_version_and_help_on_stdout(self):
        """`norvane --version` and `--help` answer on standard output with exit
        code 0, with no display at all."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        program = BUILD / "ui" / "norvane"
        for option, wanted in (("--version", re.compile(r"Norvane \d+\.\d{2,}\n")),
                               ("--help", re.compile(r"Usage: norvane \[DUMP \[BOOTLOG\]\]\n(.+\n)+"))):
            with self.subTest(option):
                run = subprocess.run([str(program), option], env=env, capture_output=True, timeout=30)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stderr, b"")
                self.assertRegex(run.stdout.decode(), "^" + wanted.pattern + "$")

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

    def test_as_user_through_helper(self):
        """The whole path of a user's session: the program runs as an ordinary
        user with the production libwinio.so, which reads memory through the
        helper that a root parent started (as pkexec would, with PKEXEC_UID);
        the helper drops to that user and serves the sample machine. The saved
        file belongs to the user."""
        user, out, helper_code = self.user_session("as-user", HELPER_IMAGE)
        with self.subTest("the helper"):
            self.assertEqual(helper_code, 0, "the helper did not end by itself with exit code 0 once "
                             "the program had ended; see as-user-helper.log")
        if not out:
            return
        self.same(out / "tree.txt", expected("sample-tree.txt"))
        self.same(out / "summary.txt", expected("sample-summary.txt"))
        self.status_is(out, f"Read from /dev/mem through norvane-helper. RSDP in the BIOS area at {SAMPLE_RSDP}. "
                            "Every read succeeded.")
        self.exit_code_is(out, 0)
        with self.subTest("the saved file's owner"):
            saved = (out / "tree.txt").stat()
            self.assertEqual((saved.st_uid, saved.st_gid), (user.pw_uid, user.pw_gid),
                             f"tree.txt belongs to {saved.st_uid}:{saved.st_gid}, not to {USER}")

    def test_as_user_findings_through_helper(self):
        """Boot Log Findings of this machine in a user's session: the helper
        reads the boot log's ACPI complaints as root (the image-backed helper
        from NORVANE_KERNEL_LOG) and hands over those lines alone; the window
        ties them to the sample machine's namespace, LOGLINE the record's
        position."""
        tables = machine_tables(IMAGES / "sample.img", int(SAMPLE_RSDP, 16))
        complaints = [
            "ACPI BIOS Error (bug): AE_AML_BUFFER_LIMIT, Field [CAP1] at bit offset/length 64/32 exceeds size "
            "of target Buffer (64 bits) (20220331/dsopcode-198)",
            "ACPI Error: Aborting method \\_SB.PCI0._OSC due to previous error (AE_AML_BUFFER_LIMIT) "
            "(20220331/psparse-529)",
        ]
        log_text = kernel_log(tables, after="".join(f"[    0.3{i:05d}] {c}\n" for i, c in enumerate(complaints)))
        log = RESULTS / "as-user-findings-dmesg.txt"
        log.write_text(log_text)
        log.chmod(0o644)
        lines = log_text.splitlines()
        numbers = [next(n + 1 for n, line in enumerate(lines) if line.endswith(c)) for c in complaints]
        got = {}

        def steps(snapshot: driver.Snapshot) -> None:
            window = snapshot.open_findings()
            got["title"] = snapshot.window_title(window)
            got["findings"] = snapshot.copy_findings(window)
            snapshot.close_window(window, "the Boot Log Findings window")

        _, out, helper_code = self.user_session("as-user-findings", HELPER_IMAGE,
                                                helper_env={"NORVANE_KERNEL_LOG": str(log)}, while_up=steps)
        with self.subTest("the helper"):
            self.assertEqual(helper_code, 0, "see as-user-findings-helper.log")
        if not out:
            return
        self.assertEqual(got.get("title"), "Boot Log Findings — this machine")
        self.assertEqual(got.get("findings"),
                         f"{numbers[0]}\tAE_AML_BUFFER_LIMIT\tCAP1\tDSDT 0x009D\tField CAP1 reaches past the end "
                         "of its buffer; the kernel aborted method \\_SB.PCI0._OSC (DSDT).\n"
                         f"{numbers[1]}\tAE_AML_BUFFER_LIMIT\t\\_SB.PCI0._OSC\tDSDT 0x009D\tThe kernel aborted "
                         "the method on AE_AML_BUFFER_LIMIT and passed the error to its caller.")
        self.exit_code_is(out, 0)

    def test_as_user_table_window(self):
        """The DSDT's window in a user's session: its bytes through the
        helper, its fields as on the sample machine, and its disassembly by
        iasl run as that user."""
        got = {}

        def dsdt_window(snapshot: driver.Snapshot) -> None:
            window = snapshot.open_table(SAMPLE_DSDT_DOWNS)
            got["fields"] = snapshot.copy_fields(window) + "\n"
            got["asl"] = snapshot.copy_disassembly(window)
            snapshot.close_table(window)

        _, out, helper_code = self.user_session("as-user-table", HELPER_IMAGE, while_up=dsdt_window)
        with self.subTest("the helper"):
            self.assertEqual(helper_code, 0, "the helper did not end by itself once the program had ended")
        if not out:
            return
        sections = expected("sample-table-windows.txt").split("== ")
        dsdt = next(section for section in sections if section.startswith("DSDT at 0x07FDF040\n"))
        with self.subTest("the fields"):
            self.assertEqual(got.get("fields"), dsdt.split("-- fields\n")[1].split("-- checks\n")[0])
        with self.subTest("the disassembly"):
            self.assertRegex(got.get("asl", ""), r'(?m)^DefinitionBlock \("", "DSDT", 1, "BOCHS ", "BXPC    ", ')
        self.exit_code_is(out, 0)

    def test_slow_helper(self):
        """A helper that answers every read late (norvane-helper-slow): the
        start-up gives it 10 s from its Hello, then ends it; the window comes
        up with what was read by then, and the status line says why the rest
        failed. SLOW_HELPER_DELAY_MS lets the BIOS area's six pages up to the
        RSDP come within the budget, not the RSDT's after them."""
        times = {}
        _, out, helper_code = self.user_session(
            "slow-helper", SLOW_HELPER, {"NORVANE_HELPER_DELAY_MS": str(SLOW_HELPER_DELAY_MS)},
            timeout=SLOW_HELPER_TIMEOUT, while_up=lambda _: times.setdefault("window", time.monotonic()),
            started_at=lambda: times.setdefault("start", time.monotonic()))
        with self.subTest("the helper"):
            self.assertIsNotNone(helper_code, "the helper did not end once the program had given it up")
        if not out:
            return
        with self.subTest("time to the window"):
            took = times["window"] - times["start"]
            with open(RESULTS / "slow-helper.log", "a") as run_log:
                print(f"the main window came up {took:.1f} s after the start", file=run_log)
            self.assertLess(took, SLOW_HELPER_WINDOW_S,
                            f"the main window came up {took:.1f} s after the start")
        self.same(out / "summary.txt", expected("sample-summary.txt"))
        self.same(out / "tree.txt", "-ACPI Tables\n   RSDP:000f59e0\n   RSDT:07fe1fa2\n")
        self.status_is(out, re.compile(
            re.escape(f"Read from /dev/mem through norvane-helper. RSDP in the BIOS area at {SAMPLE_RSDP}. ")
            + r"\d+ reads? failed from 0x[0-9A-F]+ on "
            + re.escape("(norvane-helper took too long to answer and was ended; start Norvane again).")))
        self.exit_code_is(out, 0)

    def user_session(self, name: str, helper_program: Path, helper_env: dict | None = None,
                     started_at=None, **options) -> tuple[pwd.struct_passwd, Path | None, int | None]:
        """Runs the program as the ordinary user through HELPER_PROGRAM, which
        a root parent (this) starts over the sample machine, as pkexec would,
        with PKEXEC_UID; the run's results go to RESULTS/NAME, the helper's
        messages to RESULTS/NAME-helper.log. Gives the user, the results
        directory while they are still in place (None when the run failed)
        and the helper's exit code (None when it had to be killed)."""
        if os.geteuid() != 0:
            self.skipTest("needs root: to make a user and start the helper as root")
        user = ordinary_user()
        # The build may lie where the user cannot reach it (under /root, say):
        # the program and its library go where the user can, laid out as
        # installed, and the user saves there too.
        session = Path(tempfile.mkdtemp(prefix="norvane-e2e-"))
        self.addCleanup(shutil.rmtree, session)
        session.chmod(0o755)
        program = install_for_user(session)
        out = session / name
        out.mkdir()
        os.chown(out, user.pw_uid, user.pw_gid)
        try:
            done, helper_code = self.through_helper(name, helper_program, helper_env or {}, program, out,
                                                    started_at, **options)
        finally:
            shutil.copytree(out, RESULTS / name)
        return user, done, helper_code

    def through_helper(self, name: str, helper_program: Path, helper_env: dict, program: Path, out: Path,
                       started_at, **options) -> tuple[Path | None, int | None]:
        with open(RESULTS / f"{name}-helper.log", "wb") as helper_log:
            helper = subprocess.Popen(
                [str(helper_program)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=helper_log,
                env={"PKEXEC_UID": str(ordinary_user().pw_uid), "NORVANE_MEMORY_IMAGE": str(IMAGES / "sample.img"),
                     **helper_env})
        try:
            fds = (helper.stdout.fileno(), helper.stdin.fileno())

            def program_started(_):
                if started_at is not None:
                    started_at()
                # The pipes are the program's alone from here on: the helper
                # ends when the program closes them.
                helper.stdout.close()
                helper.stdin.close()

            done = self.snap(name, out=out, program=program, env={"NORVANE_HELPER_FDS": "%d,%d" % fds},
                             pass_fds=fds, started=program_started, user=USER, **options)
            try:
                helper_code = helper.wait(timeout=driver.DEFAULT_TIMEOUT)
            except subprocess.TimeoutExpired:
                helper_code = None
        finally:
            if helper.poll() is None:
                helper.kill()
            helper.wait()
            for pipe in (helper.stdin, helper.stdout):
                pipe.close()
        return done, helper_code


# --- The runner ---------------------------------------------------------------

class CaseResult(unittest.TestResult):
    """Prints one line per case, with what failed under it."""

    def __init__(self):
        super().__init__()
        self.passed = 0
        self.failed = 0
        self._problems: list[str] = []
        self._skip_reason: str | None = None
        self._start = 0.0

    def startTest(self, test):
        super().startTest(test)
        self._problems = []
        self._skip_reason = None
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

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._skip_reason = reason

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
        elif self._skip_reason is not None:
            print(f"SKIP  {name}: {self._skip_reason}")
        else:
            self.passed += 1
            print(f"PASS  {name} ({seconds:.0f} s)")
        sys.stdout.flush()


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
    # The program lets one copy run per user: the run's copies take their
    # lock in a place of their own (NORVANE_LOCK_DIR, private to this user;
    # the driver gives a user's run one of that user's), so that a copy the
    # user has open, or another test run, refuses none of them.
    lock = Path(tempfile.mkdtemp(prefix="norvane-e2e-lock-"))
    os.environ["NORVANE_LOCK_DIR"] = str(lock)
    # Each case says which memory the program reads; nothing of the caller's
    # (scripts/with-image, say) may stand in for the production library.
    for name in ("LD_LIBRARY_PATH", "NORVANE_MEMORY_IMAGE", "NORVANE_MEMORY_REFUSED", "NORVANE_FIRMWARE_RSDP",
                 "NORVANE_HELPER_FDS", "NORVANE_KERNEL_LOG", "NORVANE_KERNEL_TABLES", "NORVANE_MEMORY_MAP"):
        os.environ.pop(name, None)
    subprocess.run(["rm", "-rf", str(RESULTS)], check=True)
    RESULTS.mkdir(parents=True)

    result = CaseResult()
    try:
        suite.run(result)
    finally:
        shutil.rmtree(lock, ignore_errors=True)
    skipped = f", {len(result.skipped)} skipped" if result.skipped else ""
    print(f"{result.passed} passed, {result.failed} failed{skipped}")
    return 0 if result.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
