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

/* Non-zero when physical memory can be read, or when it cannot but the
 * kernel's record of the firmware tables can (its boot log, whether or not
 * it still holds the table list, its copies in /sys/firmware/acpi/tables):
 * every read then fails, and
 * GetPhysAccessText(WINIO_TEXT_MEMORY_CLOSED, ...) says why.  When neither
 * can be read, GetPhysAccessText(WINIO_TEXT_INIT_ERROR, ...) says why. */
int InitPhysAccess(void);
/* Each stores what lies at address; a read that fails stores zeros and
 * returns 0, a good one returns non-zero. */
int ReadPhysByte(uint64_t address, uint8_t* value);
int ReadPhysDword(uint64_t address, uint32_t* value);
void ShutdownPhysAccess(void);
/* Says the program's start-up is over (its window is up).  Until then all
 * reads through norvane-helper share one time budget (10 s from the
 * helper's first answer; then the helper is ended and every read fails
 * with ETIMEDOUT); after it each read waits at most 5 s on its own. */
void EndPhysStartup(void);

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
                             EPIPE (the helper has ended), ETIMEDOUT (the
                             helper took too long); refused by norvane-helper:
                             EACCES (outside the firmware tables), EBUSY
                             (device memory), EADDRINUSE (System RAM); ... */
  int last_error;         /* the errno behind the latest failed read */
};
void GetReadFailures(struct WinioReadFailures* failures);

/* Texts about access, for the user. */
enum WinioText {
  WINIO_TEXT_SOURCE = 0,     /* where memory is read from: "/dev/mem", "/dev/mem
                                through norvane-helper", "the memory image FILE" */
  WINIO_TEXT_INIT_ERROR = 1, /* why the last InitPhysAccess failed and what to do:
                                one line, empty when it did not fail */
  WINIO_TEXT_MEMORY_CLOSED = 2, /* after a good InitPhysAccess with memory closed:
                                   why ("/dev/mem is closed by kernel lockdown
                                   (integrity)"); empty while memory can be read */
  WINIO_TEXT_KERNEL_LOG_SOURCE = 3, /* where the boot log's table list came from:
                                       "the kernel's boot log", "the kernel's boot
                                       log (journal)"; for a log that holds no list
                                       (GetKernelTableLog gives 0), "the kernel's
                                       boot log" where the list was written over,
                                       "the kernel's boot log, which holds no table
                                       list" where the kernel printed none; empty
                                       when the log could not be read */
  WINIO_TEXT_COMPLAINTS_SOURCE = 4, /* where the boot log's ACPI complaints
                                       (GetKernelAcpiComplaints) came from: "the
                                       kernel's boot log" (its ring buffer), "the
                                       kernel's boot log (journal)" where the ring
                                       buffer no longer holds the boot's start;
                                       empty when the log could not be read */
};
/* Copies the text (a WinioText) into buffer as snprintf does, and returns
 * its full length. */
int GetPhysAccessText(int what, char* buffer, size_t size);

/* n bytes at address into buffer: whole pages inside firmware memory,
 * exact reads elsewhere.  Returns non-zero when every byte was read; else
 * the bytes that failed are zeros, *error (when not null) holds the errno
 * of the first failure and *failed_at its address, and the failure counts
 * as one failed read. */
int ReadPhysBlock(uint64_t address, uint8_t* buffer, size_t size, int* error, uint64_t* failed_at);

/* The table-list lines of the kernel's boot log (from its "ACPI: RSDP"
 * line to its first "ACPI: Reserving" line, at most 400 lines of at most
 * 200 bytes), copied into buffer as snprintf does.  Returns their full
 * length; 0 when the log was read but holds no list (later messages have
 * written over it and no journal holds it, or the kernel printed none); -1
 * when the log could not be read. */
int GetKernelTableLog(char* buffer, size_t size);

/* The ACPI complaints of the kernel's boot log (ACPICA's errors and
 * warnings, and firmware bugs that concern ACPI), one line each:
 * "POSITION<TAB>MESSAGE\n", POSITION the record's 1-based position in the
 * boot's log (from the journal, where the ring buffer no longer holds the
 * boot's start: the entry's among the boot's kernel messages; see
 * WINIO_TEXT_COMPLAINTS_SOURCE); at most 2000 lines of at most 512 bytes
 * of message.  Copied
 * into buffer as snprintf does; returns their full length, or -1 when the
 * log could not be read. */
long GetKernelAcpiComplaints(char* buffer, size_t size);

/* The kernel's copy of a table, /sys/firmware/acpi/tables/SIG or SIGn (and
 * dynamic/): the instance-th table of the 4-character signature, from 1.
 * Copies up to size bytes and returns the copy's full length, or -1 with
 * *error (when not null) set to an errno (ENOENT: no such copy). */
long GetKernelTableCopy(const char* signature, int instance, uint8_t* buffer, size_t size,
                        int* error);

/* The index-th entry of the firmware's memory map (from 0): its first and
 * last address and its type as /sys/firmware/memmap names it, copied into
 * type as snprintf does.  Returns 0 past the last entry. */
int GetMemoryMapEntry(size_t index, uint64_t* first, uint64_t* last, char* type, size_t type_size);

#ifdef __cplusplus
}
#endif

#endif
