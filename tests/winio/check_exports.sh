#!/usr/bin/env bash
# Fails unless the shared library given exports exactly the C interface of
# libwinio (winio.h), unmangled (C linkage), as functions, and nothing else.
set -euo pipefail
lib=$1
expected='EndPhysStartup T
GetFirmwareRsdp T
GetKernelAcpiComplaints T
GetKernelTableCopy T
GetKernelTableLog T
GetMemoryMapEntry T
GetPhysAccessText T
GetReadFailures T
InitPhysAccess T
ReadPhysBlock T
ReadPhysByte T
ReadPhysDword T
ShutdownPhysAccess T'
actual=$(nm -D --defined-only "$lib" | awk '{print $NF, $(NF-1)}' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "$lib exports what it should not (> extra, < missing):" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
