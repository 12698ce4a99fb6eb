/*
 * Controller board: port access, slots and module identification, digital I/O
 * and the board's own services.
 */
#ifndef KIVO_BOARD_H
#define KIVO_BOARD_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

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
KIVO_API_DATA extern int nKivoSDK;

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

/* Digital modules are byte ports: outputs written at +0, +2, +4, +6 (bits 0-7,
 * 8-15, 16-23, 24-31), inputs read at +2, +4, +6, +8 with an active input
 * reading 0. Input results are complemented, so an active input gives 1.
 * The platform keeps the last output of each slot (GetDIOData32) and drives the
 * LED display. On a slot without hardware nothing is read or written and the
 * operations return 0; the read-backs still ask the platform's record. */

/* Board commands: the recorded output of the slot; the output record and the
 * LED displays, each returning the request call's result (non-zero: accepted). */
KIVO_API uint32_t GetDIOData32(int slot);
KIVO_API int WriteDIOData32(int slot, uint32_t value);
KIVO_API int ShowLED16(int slot, uint32_t value);
KIVO_API int ShowLED32(int slot, uint32_t value);

/* Inputs: DI_8 gives bits 0-7; DI_16 and DI_32 are full 32-bit complements of
 * the bytes read (DI_16 always has bits 16 to 31 set). */
KIVO_API uint32_t DI_8(int slot);
KIVO_API uint32_t DI_16(int slot);
KIVO_API uint32_t DI_32(int slot);

/* Outputs: write the ports, then record the value (DO_16 and DO_32 also show
 * it on the 16- or 32-LED display); the result of the last board command. */
KIVO_API int DO_8(int slot, uint32_t value);
KIVO_API int DO_16(int slot, uint32_t value);
KIVO_API int DO_32(int slot, uint32_t value);
KIVO_API int DIO_DO_8(int slot, uint32_t value);
KIVO_API int DIO_DO_16(int slot, uint32_t value); /* no LED update */

/* Read-backs of the recorded output: the 8-bit ones give bits 0-7 only. */
KIVO_API uint32_t DO_8_RB(int slot);
KIVO_API uint32_t DO_16_RB(int slot);
KIVO_API uint32_t DO_32_RB(int slot);
KIVO_API uint32_t DIO_DO_8_RB(int slot);
KIVO_API uint32_t DIO_DO_16_RB(int slot);

/* Single bits: an output bit is set (on non-zero) or cleared in the recorded
 * value and the whole value written again; an input bit gives 1 when active.
 * A bit outside the width shows the message box "illegle bit order" captioned
 * with the operation's name; nothing is written and input bits give 0. */
KIVO_API void DO_8_BW(int slot, int bit, int on);
KIVO_API void DO_16_BW(int slot, int bit, int on);
KIVO_API void DO_32_BW(int slot, int bit, int on);
KIVO_API void DIO_DO_8_BW(int slot, int bit, int on);
KIVO_API void DIO_DO_16_BW(int slot, int bit, int on); /* updates the 16-LED display */
KIVO_API int DI_8_BW(int slot, int bit);
KIVO_API int DI_16_BW(int slot, int bit);
KIVO_API int DI_32_BW(int slot, int bit);

/* ---- Controller services ---- */

/* Each service is one request to the platform, which gives the values their
 * meaning. "Call result" below is the request call's boolean, non-zero when the
 * platform accepted the request; "cell" is the command cell after the call. */

/* Watchdogs (call result). reboot arms the board watchdog with 1 and returns. */
KIVO_API int EnableWDT(uint32_t value);
KIVO_API int DisableWDT(void);
KIVO_API int WatchDogReset(void);
KIVO_API int EnableOSWDT(uint32_t value);
KIVO_API int DisableOSWDT(void);
/* The software event of the watchdogs (0 when the request is refused). */
KIVO_API uint32_t WatchDogSWEven(void);
KIVO_API int ClearWDTSWEven(void);
KIVO_API int WatchDogTimeOutType(uint32_t value);
KIVO_API int reboot(void);

/* Board EEPROM, addressed by (block << 16) | address. ReadEEP gives the byte,
 * 0 when refused; WriteEEP the call result. */
KIVO_API int ReadEEP(uint32_t block, uint32_t address);
KIVO_API int WriteEEP(uint32_t block, uint32_t address, uint32_t value);

/* MAC address: n is passed to the platform as the request's parameter; ReadMAC
 * fills 4 bytes of buffer. 0 when accepted, 1 when refused. */
KIVO_API int ProgramMAC(uint32_t n, const void *data);
KIVO_API int ReadMAC(uint32_t n, void *buffer);
/* Fill 4 bytes of buffer. 0 when accepted, 1 when refused. */
KIVO_API int GetSystemSerialNumber(void *buffer);
KIVO_API int GetKernelVersion(void *buffer);

/* Flash areas. The writes pass their four arguments in place (one
 * pointer-sized word each), a2 as the parameter, a3 and a4 as output pointer
 * and size; they, the size and the byte operations give the cell. The erases
 * give the call result. READ_BYTE_Img passes its argument as output pointer. */
KIVO_API uint32_t FlashWriteString_Img(uintptr_t a1, uint32_t a2, void *a3, uint32_t a4);
KIVO_API uint32_t FlashWriteString_Reg(uintptr_t a1, uint32_t a2, void *a3, uint32_t a4);
KIVO_API int FlashErase_Img(uint32_t value);
KIVO_API int FlashErase_Reg(uint32_t value);
KIVO_API uint32_t GetFlashSize_Img(void *buffer);
KIVO_API uint32_t WRITE_BYTE_Img(uint32_t value);
KIVO_API uint32_t READ_BYTE_Img(void *pointer);

/* Version texts (UTF-16, terminated). GetOSversion writes the registry value
 * "OSVersion" of the key "QARVEN" below the local machine, at most 99
 * characters, or "OS Version unable to confirm": text needs room for 100
 * characters. GetSDKversion writes "Kivo SDK 1.0.1" (15 characters with the
 * terminator). The Ex variants write at most size characters including the
 * terminator (nothing when size is 0). */
KIVO_API void GetOSversion(char16_t *text);
KIVO_API void GetOSversionEx(char16_t *text, uint32_t size);
KIVO_API void GetSDKversion(char16_t *text);
KIVO_API void GetSDKversionEx(char16_t *text, uint32_t size);
/* Milliseconds since start-up; wraps at 32 bits. */
KIVO_API uint32_t GetTimeTicks(void);

KIVO_EXTERN_C_END

#endif
