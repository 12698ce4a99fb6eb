/* Analog modules: the analog input module 6253A and the analog output module 6361. */
#ifndef KIVO_ANALOG_H
#define KIVO_ANALOG_H

#include <stdint.h>

#include "kivo_export.h"

KIVO_EXTERN_C_BEGIN

/* ---- Analog input module 6253A ----
 * Gain codes: 0 is +-10 V, 1 +-5 V, 2 +-2.5 V, 3 +-1.25 V, 4 the 20 mA range.
 * Slots 0 to 7 have calibration tables; only slot 1 has hardware. Calls with a
 * slot, channel (0 to 7) or gain code outside these do nothing. */

/* Reads the slot's ten calibration words and switches the LEDs off. */
KIVO_API void Init_6253A(int slot);
/* Selects channel and range for the single conversions below and sets the
 * mode flag (mode non-zero). Refused arguments keep the previous selection. */
KIVO_API void Set_6253A_Channel_Gain_Mode(int slot, int channel, int gain, int mode);
/* Shows bits 0 to 15 of pattern on the module's LEDs. */
KIVO_API void Set_6253A_LED(int slot, uint32_t pattern);
/* One conversion on the selection: the calibrated code, -32768 to 32767. A
 * conversion that is not ready within ten status reads converts the raw code
 * 0; with no selection (or a slot without hardware) the result is 0. */
KIVO_API int16_t Get_AD_HValue(void);
/* One conversion in the unit of gain code `gain` (volts or milliamperes); other
 * gain codes give the fraction of full scale. */
KIVO_API float Get_AD_FValue(int gain);
/* One conversion in milliamperes of the 20 mA range. */
KIVO_API float Get_AD_IValue(void);
/* Selects channel and range (mode 0), makes one conversion that is discarded,
 * then count conversions (limited to 0..32766) storing the raw codes in
 * buffer, one element per conversion that became ready. Returns 0 when every
 * sample was stored, else the number of conversions that never became ready
 * (all of them when the arguments are refused or buffer is NULL). */
KIVO_API int32_t I6253A_AD_POLLING(int slot, int channel, int gain, int count, int32_t *buffer);
/* A raw code in the unit of gain code `gain`, with the slot's calibration.
 * Touches no port; refused slot or gain codes give 0.0. */
KIVO_API float HEX_TO_FLOAT(int32_t code, int slot, int gain);
/* destination[i] = HEX_TO_FLOAT(source[i], slot, gain) for count elements;
 * refused slot or gain codes write nothing. */
KIVO_API void ARRAY_HEX_TO_FLOAT_ALL(const int32_t *source, float *destination, int slot, int gain,
                                     int count);

/* ---- Analog output module 6361 ----
 * Four channels (0 to 3) of 14-bit codes; each drives -10..+10 V or 0..20 mA.
 * Calls with a slot outside 1 to 7 or a channel outside 0 to 3 do nothing,
 * and their read-backs give 0. */

/* Reads the slot's calibration memory (the span codes of every channel). */
KIVO_API void I6361_Initial(int slot);
/* Drives volts through the channel's calibration; codes beyond the 14-bit
 * scale stop at 0 or 16383. */
KIVO_API void I6361_VoltageOut(int slot, int channel, float volts);
/* Drives milliamperes through the channel's calibration; codes beyond the
 * 14-bit scale stop at 0 or 16383. */
KIVO_API void I6361_CurrentOut(int slot, int channel, float milliamperes);
/* Writes bits 0 to 13 of code to the channel's output. */
KIVO_API void I6361_VoltageHexOut(int slot, int channel, int32_t code);
KIVO_API void I6361_CurrentHexOut(int slot, int channel, int32_t code);
/* The value last given to each output operation on that slot and channel. */
KIVO_API float I6361_VoltageOutReadBack(int slot, int channel);
KIVO_API float I6361_CurrentOutReadBack(int slot, int channel);
KIVO_API int32_t I6361_VoltageHexOutReadBack(int slot, int channel);
KIVO_API int32_t I6361_CurrentHexOutReadBack(int slot, int channel);

KIVO_EXTERN_C_END

#endif
