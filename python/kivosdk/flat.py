"""The exported C functions under their own names, as the C documentation gives them.

Each function takes the arguments of its C prototype, checked before the call
(TypeError for a wrong type, ValueError for a value that does not fit or a
buffer too small). Pointer arguments take ctypes objects (an instance or
array of the element type, or byref() of one), NumPy arrays of the matching
dtype, or a bytearray for byte buffers. Results are those of C.
"""

import ctypes

from . import _binding, _loader, _prototypes


class KivoPlatform(ctypes.Structure):
    """The platform table (kivo_platform.h); its entries are kept as addresses."""

    _fields_ = [("context", ctypes.c_void_p)] + [
        (entry, ctypes.c_void_p) for entry in (
            "ioControl", "afterRequest", "sleep", "tickCount", "debugPrint", "regOpenKey",
            "regQueryValue", "regCloseKey", "messageBox")]


_binding.structures["KivoPlatform"] = KivoPlatform

library = _loader.load("kivosdk")
prototypes = {}
__all__ = ["KivoPlatform", "library", "prototypes"]

for _line in _prototypes.lines(_prototypes.LIBRARY):
    _prototype = _binding.parse(_line)
    prototypes[_prototype.name] = _prototype
    globals()[_prototype.name] = _binding.bind(library, _prototype)
    __all__.append(_prototype.name)
