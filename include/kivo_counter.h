/* Counter/frequency module 6472: setup, counts, frequency measurement and its EEPROM. */
#ifndef KIVO_COUNTER_H
#define KIVO_COUNTER_H

#include <stdint.h>

#include "kivo_export.h"

KIVO_EXTERN_C_BEGIN

/*
 * Every operation returns a status code:
 *   0 done, 1 slot refused (outside 1 to 7, or a slot without hardware),
 *   2 channel outside 0 to 7 (pair outside 0 to 3, filter outside 0 to 2),
 *   3 mode above 0xFF, 4 no counter module in the slot, 5 EEPROM word address
 *   outside 0 to 63, 6 filter time above 32767 us, -5 EEPROM write not finished.
 * Checks come before any port access. Output pointers must be valid.
 * The driver takes no lock: keep the operations on one module, the scan
 * included, on one thread at a time.
 */

/* ---- Setup ---- */

/* Resets the driver's tables of every slot, then binds the scan to the slot
 * when it holds a counter module. */
KIVO_API int i6472_InitDriver(int slot);
/* Sets a channel: bit 7 XOR, bit 6 option, bits 3-2 frequency threshold pair
 * (11: not scanned), bits 1-0 function. Restarts its counter; the count starts at 0. */
KIVO_API int i6472_SetChannelMode(int slot, int channel, uint16_t mode);
/* Bits 15-8 the slot's pair register copy, bits 7-0 the channel mode. */
KIVO_API int i6472_ReadChannelMode(int slot, int channel, uint16_t *mode);
/* Writes the low 8 bits of value to the XOR register. */
KIVO_API int i6472_Set6472XorRegister(int slot, uint16_t value);
KIVO_API int i6472_ReadXorRegister(int slot, uint16_t *value);
/* Filter time of filter timer 0..2, 0 to 32767 microseconds. */
KIVO_API int i6472_SetLowPassUs(int slot, int filter, uint16_t microseconds);
KIVO_API int i6472_ReadLowPassUs(int slot, int filter, uint16_t *microseconds);
/* Bit n: input of channel n after the XOR register (and the filters for ...Lp). */
KIVO_API int i6472_ReadDiXor(int slot, uint16_t *inputs);
KIVO_API int i6472_ReadDiXorLp(int slot, uint16_t *inputs);

/* ---- Counts ---- */

/* Starts the channel's count at 0 where its counter stands. */
KIVO_API int i6472_ClrCnt(int slot, int channel);
/* Count since the last set or clear, with the wraps the scan has seen. */
KIVO_API int i6472_ReadCntUp(int slot, int channel, uint32_t *count, uint16_t *high);
/* Difference of the counts of channels 2 pair and 2 pair + 1: bit 31 set when
 * the odd channel's count is the greater, bits 0-30 its size. */
KIVO_API int i6472_ReadCntUpDown(int slot, int pair, uint32_t *difference, uint16_t *high);
/* One counter reading with the tick counts before it (first) and after the
 * first (second); note the order of the arguments. */
KIVO_API int i6472_ReadCntAndT(int8_t slot, int8_t channel, uint16_t *value,
                               uint32_t *secondStamp, uint32_t *firstStamp);

/* ---- Frequency ---- */

/* Serves one channel per call; call it often enough to see every counter wrap. */
KIVO_API void i6472_AutoScan(void);
/* Last frequency of a channel with function 2, in hertz. */
KIVO_API int i6472_ReadFreq(int slot, int channel, float *frequency);
/* Three threshold pairs: a time in milliseconds and a count. */
KIVO_API int i6472_SetFreqConfiguration(int slot, int16_t time0, int16_t count0, int16_t time1,
                                        int16_t count1, int16_t time2, int16_t count2);
KIVO_API int i6472_ReadFreqConfiguration(int slot, int16_t *time0, int16_t *count0,
                                         int16_t *time1, int16_t *count1, int16_t *time2,
                                         int16_t *count2);

/* ---- EEPROM: 64 words of 16 bits ---- */

KIVO_API int i6472_EepWriteEnable(int slot);
KIVO_API int i6472_EepWriteDisable(int slot);
/* Writes the word (low 8 bits of high) * 256 + (low 8 bits of low); needs
 * i6472_EepWriteEnable first. -5 when the EEPROM never shows ready. */
KIVO_API int i6472_EepWriteWord(int slot, uint16_t address, uint16_t high, uint16_t low);
KIVO_API int i6472_EepReadWord(int slot, uint16_t address, uint16_t *high, uint16_t *low);

KIVO_EXTERN_C_END

#endif
