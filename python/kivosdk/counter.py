"""The counter/frequency module 6472: eight channels of counts and frequencies."""

import ctypes

from . import flat
from ._checks import in_range
from .errors import check_counter

FUNCTION_FREQUENCY = 0x02  # mode bits 1-0
NOT_SCANNED = 0x0C         # mode bits 3-2: no threshold pair


class Counter6472:
    """Every operation that the library refuses raises KivoError with its status code."""

    CHANNELS = 8

    def __init__(self, slot=1):
        self.slot = slot
        check_counter("i6472_InitDriver", flat.i6472_InitDriver(slot))

    def set_mode(self, channel, mode):
        """Bit 7 XOR, bit 6 option, bits 3-2 threshold pair, bits 1-0 function."""
        check_counter("i6472_SetChannelMode", flat.i6472_SetChannelMode(self.slot, channel, mode))

    def mode(self, channel):
        value = ctypes.c_uint16()
        check_counter("i6472_ReadChannelMode", flat.i6472_ReadChannelMode(self.slot, channel, value))
        return value.value & 0xFF

    def measure_frequency(self, channel, pair=0):
        """Sets the channel to measure frequency with threshold pair 0, 1 or 2."""
        pair = in_range("measure_frequency", "pair", pair, 0, 2)
        self.set_mode(channel, FUNCTION_FREQUENCY | pair << 2)

    def scan(self, times=1):
        """Calls i6472_AutoScan; each call serves one channel in turn."""
        for _ in range(in_range("scan", "times", times, 0, 1 << 31)):
            flat.i6472_AutoScan()

    def frequency(self, channel):
        """The last frequency of a channel measuring frequency, in hertz."""
        hz = ctypes.c_float()
        check_counter("i6472_ReadFreq", flat.i6472_ReadFreq(self.slot, channel, hz))
        return hz.value

    def count(self, channel):
        """The count since the last set or clear, with the wraps the scan has seen."""
        count, high = ctypes.c_uint32(), ctypes.c_uint16()
        check_counter("i6472_ReadCntUp", flat.i6472_ReadCntUp(self.slot, channel, count, high))
        return high.value << 32 | count.value

    def clear(self, channel):
        check_counter("i6472_ClrCnt", flat.i6472_ClrCnt(self.slot, channel))

    @property
    def inputs(self):
        """Bit n: the input of channel n after the XOR register."""
        value = ctypes.c_uint16()
        check_counter("i6472_ReadDiXor", flat.i6472_ReadDiXor(self.slot, value))
        return value.value

    @property
    def xor(self):
        value = ctypes.c_uint16()
        check_counter("i6472_ReadXorRegister", flat.i6472_ReadXorRegister(self.slot, value))
        return value.value

    @xor.setter
    def xor(self, value):
        check_counter("i6472_Set6472XorRegister", flat.i6472_Set6472XorRegister(self.slot, value))

    def read_eeprom(self, address):
        """Word address (0 to 63) of the module's EEPROM."""
        high, low = ctypes.c_uint16(), ctypes.c_uint16()
        check_counter("i6472_EepReadWord", flat.i6472_EepReadWord(self.slot, address, high, low))
        return (high.value & 0xFF) << 8 | (low.value & 0xFF)

    def write_eeprom(self, address, word):
        """Writes a 16-bit word, enabling writes for it and disabling them after."""
        word = in_range("write_eeprom", "word", word, 0, 0xFFFF)
        check_counter("i6472_EepWriteEnable", flat.i6472_EepWriteEnable(self.slot))
        try:
            check_counter("i6472_EepWriteWord",
                          flat.i6472_EepWriteWord(self.slot, address, word >> 8, word & 0xFF))
        finally:
            flat.i6472_EepWriteDisable(self.slot)
