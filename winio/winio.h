/* libwinio.so: read-only access to physical memory.
 * The production library reads /dev/mem; the image-backed one serves the raw
 * memory image named by NORVANE_MEMORY_IMAGE (byte at file offset A = byte at
 * physical address A, zeros past its end). */
#ifndef NORVANE_WINIO_H
#define NORVANE_WINIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when physical memory can be read. */
int InitPhysAccess(void);
/* Each stores what lies at address; a read that fails stores zeros and
 * returns 0, a good one returns non-zero. */
int ReadPhysByte(uint64_t address, uint8_t* value);
int ReadPhysDword(uint64_t address, uint32_t* value);
void ShutdownPhysAccess(void);

#ifdef __cplusplus
}
#endif

#endif
