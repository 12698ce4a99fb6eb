"""The controller board's own services, and the digital I/O modules of its slot."""

import ctypes

from . import flat
from ._checks import in_range
from .errors import KivoError

MAC_BYTES = 6
OS_VERSION_CHARACTERS = 100


def _text16(buffer):
    """A terminated UTF-16 text from a buffer of char16_t."""
    data = bytes(buffer)
    return data.decode("utf-16-le").split("\0", 1)[0]


def _word(buffer):
    return int.from_bytes(bytes(buffer), "little")


class Eeprom:
    """The board EEPROM: eeprom[block, address] is one byte (8 blocks of 256)."""

    def __getitem__(self, key):
        block, address = key
        return flat.ReadEEP(block, address)

    def __setitem__(self, key, value):
        block, address = key
        value = in_range("eeprom", "value", value, 0, 0xFF)
        if not flat.WriteEEP(block, address, value):
            raise KivoError("WriteEEP", None, f"the byte at block {block}, address {address}")


class Board:
    """Services of the controller board. Every one is a request to the platform."""

    eeprom = Eeprom()

    @property
    def serial_number(self):
        buffer = (ctypes.c_ubyte * 4)()
        status = flat.GetSystemSerialNumber(buffer)
        if status != 0:
            raise KivoError("GetSystemSerialNumber", status, "the request")
        return _word(buffer)

    @property
    def kernel_version(self):
        buffer = (ctypes.c_ubyte * 4)()
        status = flat.GetKernelVersion(buffer)
        if status != 0:
            raise KivoError("GetKernelVersion", status, "the request")
        return _word(buffer)

    @property
    def mac(self):
        """The six bytes of the MAC address (read four at a time)."""
        low, high = (ctypes.c_ubyte * 4)(), (ctypes.c_ubyte * 4)()
        flat.ReadMAC(0, low)
        flat.ReadMAC(4, high)
        return bytes(low) + bytes(high)[:MAC_BYTES - 4]

    @mac.setter
    def mac(self, value):
        value = bytes(value)
        if len(value) != MAC_BYTES:
            raise ValueError(f"mac: {len(value)} bytes, a MAC address has {MAC_BYTES}")
        flat.ProgramMAC(MAC_BYTES, value)

    @property
    def os_version(self):
        text = (ctypes.c_uint16 * OS_VERSION_CHARACTERS)()
        flat.GetOSversionEx(text, OS_VERSION_CHARACTERS)
        return _text16(text)

    @property
    def sdk_version(self):
        text = (ctypes.c_uint16 * 32)()
        flat.GetSDKversionEx(text, 32)
        return _text16(text)

    @property
    def ticks(self):
        """Milliseconds since start-up (wraps at 32 bits)."""
        return flat.GetTimeTicks()

    @property
    def flash_size(self):
        """Size of the image flash area as the platform gives it."""
        buffer = (ctypes.c_ubyte * 4)()
        flat.GetFlashSize_Img(buffer)
        return _word(buffer)

    @property
    def watchdog_event(self):
        """The watchdogs' software event (non-zero after an expiry, until cleared)."""
        return flat.WatchDogSWEven()

    def clear_watchdog_event(self):
        self._accepted("ClearWDTSWEven", flat.ClearWDTSWEven())

    def enable_watchdog(self, timeout):
        self._accepted("EnableWDT", flat.EnableWDT(timeout), f"the timeout {timeout}")

    def disable_watchdog(self):
        self._accepted("DisableWDT", flat.DisableWDT())

    def enable_os_watchdog(self, timeout):
        self._accepted("EnableOSWDT", flat.EnableOSWDT(timeout), f"the timeout {timeout}")

    def disable_os_watchdog(self):
        self._accepted("DisableOSWDT", flat.DisableOSWDT())

    def kick_watchdog(self):
        self._accepted("WatchDogReset", flat.WatchDogReset())

    def reboot(self):
        """Arms the board watchdog with 1 and returns."""
        self._accepted("reboot", flat.reboot())

    def module_type(self, slot=1):
        """Class code of the module in the slot (0 for none known)."""
        return flat.GetModuleType(in_range("module_type", "slot", slot, 0, 7))

    def module_name(self, slot=1):
        """Catalogue text of the module in the slot, e.g. "6546"."""
        text = ctypes.create_string_buffer(16)
        flat.GetNameOfModuleEx(in_range("module_name", "slot", slot, 0, 7), text, len(text))
        return text.value.decode("ascii")

    @staticmethod
    def _accepted(operation, result, what="the request"):
        if not result:
            raise KivoError(operation, None, what)


class DigitalIO:
    """A digital I/O module: 32 outputs and 32 inputs (an active input reads 1)."""

    def __init__(self, slot=1):
        self.slot = in_range("DigitalIO", "slot", slot, 0, 7)

    @property
    def inputs(self):
        return flat.DI_32(self.slot)

    @property
    def outputs(self):
        """The outputs as last recorded for the slot."""
        return flat.DO_32_RB(self.slot)

    @outputs.setter
    def outputs(self, value):
        flat.DO_32(self.slot, value)

    def input(self, bit):
        return bool(flat.DI_32_BW(self.slot, in_range("input", "bit", bit, 0, 31)))

    def set_output(self, bit, on):
        flat.DO_32_BW(self.slot, in_range("set_output", "bit", bit, 0, 31), int(bool(on)))
