"""Renews the bundled sample machine: boots a QEMU PC with SeaBIOS (no disk,
no OS) until the firmware has built its ACPI tables and given up looking for
something to boot, saves its physical memory through QMP, and keeps only the
non-zero 4 KiB pages of 0xE0000-0xFFFFF and of the pages the ACPI tables lie
in.

  scripts/capture-sample [OUT]     (default resources/sample/q35.pages.gz)

The page list is: the 8 bytes "NVPAGES1", then per page its 64-bit
little-endian physical address and its 4096 bytes, in address order;
gzip-compressed. The build expands it into a raw, sparse memory image.
Not part of the build: run it only to renew the sample, then update the
expected results in tests/expected/.
"""

from __future__ import annotations

import gzip
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import norvane_driver as driver

PAGE = 4096
# 128 MiB of RAM: the tables sit at the top of it, below 0x8000000.
RAM_MB = 128
# SeaBIOS has built the tables long before it reports that there is nothing
# to boot; under TCG that takes a few seconds.
BOOT_TIMEOUT = 60


def qemu_arguments(work: Path) -> list[str]:
    """A Q35 PC with two CPUs in two NUMA nodes, an Intel IOMMU and an NVDIMM:
    SeaBIOS then installs QEMU's FACP, FACS, DSDT, APIC, HPET, SRAT, SLIT,
    MCFG, DMAR, NFIT, SSDT and WAET."""
    return [
        "-accel", "tcg", "-machine", "q35,nvdimm=on", "-smp", "2", "-m", f"{RAM_MB}M,slots=2,maxmem=1G",
        "-object", "memory-backend-ram,id=m0,size=64M",
        "-object", "memory-backend-ram,id=m1,size=64M",
        "-numa", "node,nodeid=0,cpus=0,memdev=m0",
        "-numa", "node,nodeid=1,cpus=1,memdev=m1",
        "-numa", "dist,src=0,dst=1,val=20",
        "-device", "intel-iommu",
        "-object", f"memory-backend-file,id=nv0,mem-path={work / 'nvdimm'},size=16M",
        "-device", "nvdimm,id=nvdimm0,memdev=nv0",
        "-nodefaults", "-nic", "none", "-display", "none", "-vga", "none", "-no-reboot",
        "-chardev", f"file,id=dbg,path={work / 'firmware.log'}", "-device", "isa-debugcon,iobase=0x402,chardev=dbg",
        "-qmp", f"unix:{work / 'qmp'},server=on,wait=off",
    ]


class Qmp:
    """A QMP connection: one command at a time, answers awaited."""

    def __init__(self, path: Path):
        self._socket = socket.socket(socket.AF_UNIX)
        self._socket.settimeout(60)
        self._socket.connect(str(path))
        self._file = self._socket.makefile("rw")
        json.loads(self._file.readline())  # the greeting

    def __call__(self, command: str, **arguments):
        self._file.write(json.dumps({"execute": command, "arguments": arguments}) + "\n")
        self._file.flush()
        while True:
            line = self._file.readline()
            if not line:
                raise driver.Failure(f"QMP {command}: QEMU closed the connection")
            reply = json.loads(line)
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise driver.Failure(f"QMP {command}: {reply['error']}")

    def close(self) -> None:
        self._file.close()
        self._socket.close()


def save_memory(qmp_path: Path, dump: Path) -> bytes:
    """All of RAM, saved through QMP with the machine stopped; QEMU then quits."""
    qmp = Qmp(qmp_path)
    try:
        qmp("qmp_capabilities")
        qmp("stop")
        qmp("pmemsave", val=0, size=RAM_MB << 20, filename=str(dump))
        qmp("quit")
    finally:
        qmp.close()
    return dump.read_bytes()


def find_rsdp(mem: bytes) -> int | None:
    """The RSDP, as ACPI places it: on a 16-byte boundary in 0xE0000-0xFFFFF,
    with a valid checksum."""
    return next((a for a in range(0xE0000, 0x100000, 16)
                 if mem[a:a + 8] == b"RSD PTR " and sum(mem[a:a + 20]) % 256 == 0), None)


def reachable_tables(mem: bytes, rsdp: int) -> dict[int, tuple[bytes, int]]:
    """Every table reachable from the RSDP: address -> (signature, length)."""
    def u32(a: int) -> int:
        return struct.unpack_from("<I", mem, a)[0] if a + 4 <= len(mem) else 0

    def u64(a: int) -> int:
        return struct.unpack_from("<Q", mem, a)[0] if a + 8 <= len(mem) else 0

    tables: dict[int, tuple[bytes, int]] = {}

    def table(addr: int) -> None:
        if not addr or addr >= len(mem) or addr in tables:
            return
        length = u32(addr + 4)  # the FACS too has its Length there
        if length < 36 or addr + length > len(mem):
            driver.log("  skipping a bad table at %#x" % addr)
            return
        tables[addr] = (bytes(mem[addr:addr + 4]), length)
        if mem[addr:addr + 4] == b"FACP":  # FIRMWARE_CTRL, DSDT and their 64-bit forms
            for offset in (36, 40) + ((132, 140) if length >= 148 else ()):
                table(u32(addr + offset))

    revision = mem[rsdp + 15]
    rsdt = u32(rsdp + 16)
    xsdt = u64(rsdp + 24) if revision >= 2 else 0
    for root, width in ((rsdt, 4), (xsdt, 8)):
        if not root:
            continue
        table(root)
        if root not in tables:
            continue
        for i in range((tables[root][1] - 36) // width):
            table(u32(root + 36 + width * i))
    return tables


def kept_pages(mem: bytes, tables: dict[int, tuple[bytes, int]]) -> list[int]:
    """The non-zero pages of 0xE0000-0xFFFFF and of the tables."""
    pages = set(range(0xE0000, 0x100000, PAGE))
    for address, (_, length) in tables.items():
        pages.update(range(address & ~(PAGE - 1), address + length, PAGE))
    return sorted(p for p in pages if any(mem[p:p + PAGE]))


def write_page_list(out: str, mem: bytes, pages: list[int]) -> None:
    with gzip.GzipFile(out, "wb", mtime=0) as z:
        z.write(b"NVPAGES1")
        for p in pages:
            z.write(struct.pack("<Q", p) + mem[p:p + PAGE])


def capture(out: str) -> None:
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        with open(work / "nvdimm", "wb") as nvdimm:
            nvdimm.truncate(16 << 20)
        arguments = qemu_arguments(work)
        driver.log("booting: qemu-system-x86_64 " + " ".join(arguments))
        firmware_log = work / "firmware.log"
        with open(work / "qemu.log", "wb") as qemu_log:
            qemu = subprocess.Popen(["qemu-system-x86_64", *arguments], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=qemu_log)
        try:
            def booted() -> bool:
                if firmware_log.exists() and b"No bootable device" in firmware_log.read_bytes():
                    return True
                if qemu.poll() is not None:
                    raise driver.Failure("QEMU ended early: " + (work / "qemu.log").read_text(errors="replace"))
                return False

            try:
                driver.wait_until(booted, BOOT_TIMEOUT, "SeaBIOS to finish", interval=0.2)
            except driver.WaitTimeout:
                tail = firmware_log.read_text(errors="replace").splitlines()[-20:] if firmware_log.exists() else []
                raise driver.Failure("\n".join(tail + [f"SeaBIOS did not finish within {BOOT_TIMEOUT} s"])) \
                    from None

            Path(out).parent.mkdir(parents=True, exist_ok=True)
            mem = save_memory(work / "qmp", work / "ram.bin")

            rsdp = find_rsdp(mem)
            if rsdp is None:
                raise driver.Failure("no RSDP in 0xE0000-0xFFFFF")
            tables = reachable_tables(mem, rsdp)
            driver.log("RSDP %#x, revision %d, OEM %r" % (rsdp, mem[rsdp + 15], bytes(mem[rsdp + 9:rsdp + 15])))
            for address in sorted(tables):
                signature, length = tables[address]
                driver.log("  %s at %#010x, %d bytes" % (signature.decode("latin-1"), address, length))

            pages = kept_pages(mem, tables)
            write_page_list(out, mem, pages)
            driver.log("%d pages kept, %d bytes compressed: %s" % (len(pages), os.path.getsize(out), out))
            try:
                qemu.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        finally:
            if qemu.poll() is None:
                qemu.kill()
            qemu.wait()
        for line in firmware_log.read_text(errors="replace").splitlines():
            if line.startswith("SeaBIOS"):
                driver.log(line)
                break


def main(argv: list[str]) -> int:
    if len(argv) > 1:
        driver.log("usage: scripts/capture-sample [OUT]")
        return 2
    out = argv[0] if argv else str(driver.ROOT / "resources" / "sample" / "q35.pages.gz")
    try:
        capture(out)
    except driver.Failure as failure:
        driver.log(f"error: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
