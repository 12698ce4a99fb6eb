"""KivoSDK for Python: the hardware access library and its simulated controller.

The exported C functions keep their names in kivosdk.flat (and here, at the
top level); the classes below wrap each module where Python helps. Use
kivosdk.sim.Simulator to run the same code against the simulated controller.
"""

from . import flat
from ._version import __version__
from .analog import MAX_BLOCK, AnalogInput6253A, AnalogOutput6361, Range
from .board import Board, DigitalIO
from .counter import Counter6472
from .encoder import Encoder6535
from .errors import KivoError
from .flat import *  # noqa: F401,F403  (the flat functions, as in C)
from .motion import CLOCKWISE, COUNTER_CLOCKWISE, MotionCard6546

__all__ = ["flat", "__version__", "KivoError", "Board", "DigitalIO", "AnalogInput6253A",
           "AnalogOutput6361", "Range", "MAX_BLOCK", "Counter6472", "Encoder6535",
           "MotionCard6546", "CLOCKWISE", "COUNTER_CLOCKWISE"] + flat.__all__
