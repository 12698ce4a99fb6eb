"""Arguments of the flat functions: checked against the C types before any call."""

import ctypes
import math

import numpy as np
import pytest

from kivosdk import flat

SLOT1 = 0xBCA00000


def readonly(array):
    array.flags.writeable = False
    return array


REFUSED = [
    # wrong types
    ("IoReadByte", lambda: (1.0,), TypeError, "must be an integer"),
    ("IoReadByte", lambda: ("1",), TypeError, "must be an integer"),
    ("I6361_VoltageOut", lambda: (1, 0, "2.5"), TypeError, "must be a number"),
    ("IoReadByte", lambda: (), TypeError, "missing 1 required positional argument: 'address'"),
    ("IoWriteByte", lambda: (SLOT1, 1, 2), TypeError, "takes 2 positional arguments but 3"),
    # values that do not fit the C type
    ("IoReadByte", lambda: (-1,), ValueError, "does not fit uint32_t"),
    ("IoReadByte", lambda: (1 << 32,), ValueError, "does not fit uint32_t"),
    ("IoWriteByte", lambda: (SLOT1, 1 << 31), ValueError, "does not fit int"),
    ("i6546_LSP_PULSE_MOVE", lambda: (256, 1, 10), ValueError, "card = 256 does not fit uint8_t"),
    ("i6472_ReadCntAndT", lambda: (128, 0, ctypes.c_uint16(), ctypes.c_uint32(),
                                   ctypes.c_uint32()), ValueError, "does not fit int8_t"),
    ("I6361_VoltageOut", lambda: (1, 0, 1e39), ValueError, "does not fit float"),
    # buffers: missing, too small, of another element type, read-only
    ("i6472_ReadFreq", lambda: (1, 0, None), TypeError, "must not be None"),
    ("i6472_ReadFreq", lambda: (1, 0, ctypes.c_double()), TypeError, "buffer of float"),
    ("GetSDKversion", lambda: ((ctypes.c_uint16 * 14)(),), ValueError, "holds 14 char16_t, the call needs 15"),
    ("GetSDKversion", lambda: ((ctypes.c_uint32 * 15)(),), TypeError, "buffer of char16_t"),
    ("GetNameOfModuleEx", lambda: (1, ctypes.create_string_buffer(4), 5), ValueError, "needs 5"),
    ("I6253A_AD_POLLING", lambda: (1, 3, 0, 100, np.zeros(99, np.int32)), ValueError, "needs 100"),
    ("I6253A_AD_POLLING", lambda: (1, 3, 0, 100, np.zeros(100, np.float32)), TypeError, "buffer of int32_t"),
    ("I6253A_AD_POLLING", lambda: (1, 3, 0, 4, readonly(np.zeros(4, np.int32))), TypeError, "read-only"),
    ("I6253A_AD_POLLING", lambda: (1, 3, 0, 4, np.zeros(8, np.int32)[::2]), TypeError, "not contiguous"),
    ("ARRAY_HEX_TO_FLOAT_ALL", lambda: (np.zeros(3, np.int32), np.zeros(2, np.float32), 1, 0, 3),
     ValueError, "destination holds 2"),
    ("ReadMAC", lambda: (0, b"\0" * 4), TypeError, "read-only"),
    ("ReadMAC", lambda: (0, bytearray(3)), ValueError, "holds 3"),
    ("ProgramMAC", lambda: (6, b"\1\2\3\4\5"), ValueError, "holds 5"),
    ("READ_BYTE_Img", lambda: (ctypes.c_uint8(),), ValueError, "needs 4"),
    ("FlashWriteString_Img", lambda: (0, 16, bytearray(8), 16), ValueError, "a3 holds 8"),
    ("i6472_ReadXorRegister", lambda: (1, ctypes.byref((ctypes.c_uint16 * 2)(), 4)), ValueError, "holds 0"),
    ("KivoSetPlatform", lambda: (bytearray(80),), TypeError, "must be a KivoPlatform"),
]


@pytest.mark.parametrize("name, arguments, error, message", REFUSED,
                         ids=[f"{case[0]}-{case[3]}" for case in REFUSED])
def test_a_wrong_argument_is_refused_before_it_reaches_the_library(simulator, name, arguments,
                                                                   error, message):
    sim = simulator("6253a")
    sim.clear_trace()
    with pytest.raises(error, match=message):
        getattr(flat, name)(*arguments())
    assert sim.trace == []  # nothing reached the platform


def test_buffers_of_every_accepted_kind_are_filled(simulator):
    simulator("6472")
    assert flat.i6472_InitDriver(1) == 0
    assert flat.i6472_Set6472XorRegister(1, 0xA5) == 0
    as_ctypes = ctypes.c_uint16()
    as_byref = ctypes.c_uint16()
    as_array = (ctypes.c_uint16 * 1)()
    as_numpy = np.zeros(1, np.uint16)
    for buffer in (as_ctypes, ctypes.byref(as_byref), as_array, as_numpy):
        assert flat.i6472_ReadXorRegister(1, buffer) == 0
    assert [as_ctypes.value, as_byref.value, as_array[0], int(as_numpy[0])] == [0xA5] * 4


def test_byte_buffers_take_bytearrays_and_bytes_where_the_library_only_reads(simulator):
    simulator()
    assert flat.ProgramMAC(6, b"\x02\x11\x22\x33\x44\x55") == 0
    low = bytearray(4)
    assert flat.ReadMAC(0, low) == 0
    assert bytes(low) == b"\x02\x11\x22\x33"


def test_numpy_integers_and_keywords_are_accepted(simulator):
    simulator("6546")
    assert flat.GetSlotAddr(np.int64(1)) == SLOT1
    assert flat.IoReadByte(address=SLOT1) == 14  # the motion card's identification byte
    with pytest.raises(TypeError, match="unexpected keyword argument 'slot'"):
        flat.IoReadByte(SLOT1, slot=1)


def test_a_block_read_may_pass_no_buffer_and_counts_its_limit(simulator):
    simulator("6253a")
    flat.Init_6253A(1)
    assert flat.I6253A_AD_POLLING(1, 3, 0, 10, None) == 10  # nothing stored: all missing
    # count above the library's limit of 32766: a buffer of the limit is enough
    buffer = np.zeros(32766, np.int32)
    assert flat.I6253A_AD_POLLING(1, 3, 0, 40000, buffer) == 0


def test_special_floats_pass_to_the_library(simulator):
    sim = simulator("6361")
    flat.I6361_Initial(1)
    flat.I6361_VoltageOut(1, 2, 5.0)
    flat.I6361_VoltageOut(1, 2, math.nan)  # the library's rule: NaN gives code 0
    assert sim["ao.2.code"] == 0
    assert math.isnan(flat.I6361_VoltageOutReadBack(1, 2))
