"""Analog modules: the input module 6253A and the output module 6361."""

import enum

import numpy as np

from . import flat
from ._checks import in_range
from .errors import KivoError

MAX_BLOCK = 32766  # conversions of one I6253A_AD_POLLING call


class Range(enum.IntEnum):
    """Gain codes of the 6253A: the input range of a conversion."""

    V10 = 0     # +-10 V
    V5 = 1      # +-5 V
    V2_5 = 2    # +-2.5 V
    V1_25 = 3   # +-1.25 V
    MA20 = 4    # 20 mA (results in milliamperes)


class AnalogInput6253A:
    """The 16-bit analog input module: eight channels, five ranges."""

    CHANNELS = 8

    def __init__(self, slot=1):
        self.slot = in_range("AnalogInput6253A", "slot", slot, 0, 7)
        flat.Init_6253A(self.slot)  # reads the calibration words

    def _selection(self, operation, channel, range):
        channel = in_range(operation, "channel", channel, 0, self.CHANNELS - 1)
        gain = Range(in_range(operation, "range", range, 0, len(Range) - 1))
        return channel, gain

    def read(self, channel, range=Range.V10):
        """One conversion in volts (milliamperes on the 20 mA range)."""
        channel, gain = self._selection("read", channel, range)
        flat.Set_6253A_Channel_Gain_Mode(self.slot, channel, gain, 0)
        return flat.Get_AD_FValue(gain)

    def read_code(self, channel, range=Range.V10):
        """One conversion as the calibrated code, -32768 to 32767."""
        channel, gain = self._selection("read_code", channel, range)
        flat.Set_6253A_Channel_Gain_Mode(self.slot, channel, gain, 0)
        return flat.Get_AD_HValue()

    def read_block(self, channel, range=Range.V10, n=MAX_BLOCK, raw=False):
        """n conversions taken back to back by one I6253A_AD_POLLING call.

        A float32 array of volts (milliamperes on the 20 mA range), or with raw
        the int32 codes. KivoError when conversions never became ready.
        """
        channel, gain = self._selection("read_block", channel, range)
        n = in_range("read_block", "n", n, 1, MAX_BLOCK)
        codes = np.empty(n, dtype=np.int32)
        address = codes.ctypes.data
        missing = flat.I6253A_AD_POLLING.c_function(self.slot, channel, gain, n, address)
        if missing != 0:
            raise KivoError("I6253A_AD_POLLING", missing,
                            f"{missing} of {n} conversions: the converter never became ready")
        if raw:
            return codes
        volts = np.empty(n, dtype=np.float32)
        flat.ARRAY_HEX_TO_FLOAT_ALL.c_function(address, volts.ctypes.data, self.slot, gain, n)
        return volts

    def show_leds(self, pattern):
        """Shows bits 0 to 15 of pattern on the module's LEDs."""
        flat.Set_6253A_LED(self.slot, in_range("show_leds", "pattern", pattern, 0, 0xFFFF))


class AnalogOutput6361:
    """The four-channel analog output module: -10..+10 V or 0..20 mA per channel."""

    CHANNELS = 4

    def __init__(self, slot=1):
        self.slot = in_range("AnalogOutput6361", "slot", slot, 1, 7)
        flat.I6361_Initial(self.slot)  # reads the span codes of every channel

    def _channel(self, operation, channel):
        return in_range(operation, "channel", channel, 0, self.CHANNELS - 1)

    def write_volts(self, channel, volts):
        flat.I6361_VoltageOut(self.slot, self._channel("write_volts", channel), volts)

    def write_milliamperes(self, channel, milliamperes):
        flat.I6361_CurrentOut(self.slot, self._channel("write_milliamperes", channel), milliamperes)

    def write_code(self, channel, code, current=False):
        """Writes a 14-bit code (0 to 16383) to the channel's output."""
        channel = self._channel("write_code", channel)
        code = in_range("write_code", "code", code, 0, 0x3FFF)
        (flat.I6361_CurrentHexOut if current else flat.I6361_VoltageHexOut)(self.slot, channel, code)

    def volts(self, channel):
        """The voltage last written to the channel."""
        return flat.I6361_VoltageOutReadBack(self.slot, self._channel("volts", channel))

    def milliamperes(self, channel):
        """The current last written to the channel."""
        return flat.I6361_CurrentOutReadBack(self.slot, self._channel("milliamperes", channel))

    def code(self, channel, current=False):
        """The code last written with write_code."""
        channel = self._channel("code", channel)
        read_back = flat.I6361_CurrentHexOutReadBack if current else flat.I6361_VoltageHexOutReadBack
        return read_back(self.slot, channel)


__all__ = ["Range", "AnalogInput6253A", "AnalogOutput6361", "MAX_BLOCK"]
