/* libwinio.so: read-only access to physical memory.
 *
 * The production library reads /dev/mem: directly when the process may open
 * it (root), otherwise through norvane-helper, a small program started as
 * root through pkexec that opens /dev/mem, drops to the user and answers
 * read requests over a pipe.  The image-backed library serves the raw memory
 * image named by NORVANE_MEMORY_IMAGE instead (byte at file offset A = byte
 * at physical address A, zeros past its end).
 *
 * No C++ exception crosses this interface. */
#ifndef NORVANE_WINIO_H
#define NORVANE_WINIO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when physical memory can be read.  When it cannot,
 * GetPhysAccessText(WINIO_TEXT_INIT_ERROR, ...) says why. */
int InitPhysAccess(void);
/* Each stores what lies at address; a read that fails stores zeros and
 * returns 0, a good one returns non-zero. */
int ReadPhysByte(uint64_t address, uint8_t* value);
int ReadPhysDword(uint64_t address, uint32_t* value);
void ShutdownPhysAccess(void);

/* Where the firmware handed the kernel the RSDP's address, for machines
 * whose firmware put no copy in the BIOS area (UEFI). */
enum WinioRsdpSource {
  WINIO_RSDP_NONE = 0,
  WINIO_RSDP_EFI_SYSTAB = 1,   /* /sys/firmware/efi/systab, ACPI20= or else ACPI= */
  WINIO_RSDP_BOOT_PARAMS = 2,  /* acpi_rsdp_addr of /sys/kernel/boot_params/data */
};
/* Stores the address and its source (a WinioRsdpSource) and returns
 * non-zero when the platform names one; returns 0 and stores 0 and
 * WINIO_RSDP_NONE otherwise.  Valid between InitPhysAccess and
 * ShutdownPhysAccess.  The image-backed library takes the address from
 * NORVANE_FIRMWARE_RSDP (hexadecimal) and gives it as WINIO_RSDP_EFI_SYSTAB. */
int GetFirmwareRsdp(uint64_t* address, int* source);

/* The reads that failed since InitPhysAccess. */
struct WinioReadFailures {
  uint64_t count;         /* ReadPhysByte and ReadPhysDword calls that returned 0 */
  uint64_t first_address; /* the address the first of them asked for */
  int first_error;        /* the errno behind it: EPERM (refused by the kernel),
                             EFAULT (neither read nor mapping reached it), EIO,
                             EPIPE (the helper has ended), ... */
  int last_error;         /* the errno behind the latest failed read */
};
void GetReadFailures(struct WinioReadFailures* failures);

/* Texts about access, for the user. */
enum WinioText {
  WINIO_TEXT_SOURCE = 0,     /* where memory is read from: "/dev/mem", "/dev/mem
                                through norvane-helper", "the memory image FILE" */
  WINIO_TEXT_INIT_ERROR = 1, /* why the last InitPhysAccess failed and what to do:
                                one line, empty when it did not fail */
};
/* Copies the text (a WinioText) into buffer as snprintf does, and returns
 * its full length. */
int GetPhysAccessText(int what, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
