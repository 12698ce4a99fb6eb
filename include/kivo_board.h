/*
 * Controller board: port access, slots and module identification, digital I/O
 * and the board's own services.
 */
#ifndef KIVO_BOARD_H
#define KIVO_BOARD_H

#include <stdint.h>

#include "kivo_export.h"

KIVO_EXTERN_C_BEGIN

/* ---- Port access and examples ---- */

/* The byte at a port address, 0 to 255; a refused read gives 0. */
KIVO_API int IoReadByte(uint32_t address);
/* Writes the low 8 bits of value to a port address. */
KIVO_API void IoWriteByte(uint32_t address, int value);
/* Sends the scan command with the values passed through unchanged. */
KIVO_API void AutoScan(uint32_t first, uint32_t second, int value);
/* Returns 42; touches no hardware. */
KIVO_API int fnKivoSDK(void);
/* Example variable: 0 when loaded; the library never reads or writes it. */
KIVO_API extern int nKivoSDK;

/* ---- Slots and module identification ---- */

/* Slot base address: 0xBCA00000 for slot 1, 0 for every other number. */
KIVO_API uint32_t GetSlotAddr(int slot);
/* Class code of the module in the slot (0 to 255). Slots outside 0 to 7, and
 * slots without hardware, read no port and give 0. */
KIVO_API int GetModuleType(int slot);
/* Writes the catalogue text ("%d" of base plus catalogue number) into text and
 * returns the catalogue number. text needs room for 5 bytes. */
KIVO_API int GetNameOfModule(int slot, char *text);
/* As GetNameOfModule, writing at most size bytes including the terminator. */
KIVO_API int GetNameOfModuleEx(int slot, char *text, uint32_t size);
/* Switches the slot to the serial module family through the board port. */
KIVO_API void ChangeSlotTo53M(int slot);

/* ---- Digital I/O ---- */

/* ---- Controller services ---- */

KIVO_EXTERN_C_END

#endif
