"""The encoder module 6535: three axes of 16-bit counters extended to 32 bits."""

from . import flat
from ._checks import in_range
from .errors import KivoError

IDENTIFICATION = 13


class Encoder6535:
    """Registers card number `card` for the module in `slot` and starts its counters.

    Axes are numbered 1 to 3. The 32-bit positions grow only while position()
    or accumulate() run often enough that no axis moves 32768 counts between two.
    """

    AXES = (1, 2, 3)

    def __init__(self, card=0, slot=1, modes=(0, 0, 0)):
        self.card = in_range("Encoder6535", "card", card, 0, 19)
        if not flat.i6535_REGISTRATION(self.card, slot):
            raise KivoError("i6535_REGISTRATION", None,
                            f"card {card} on slot {slot}: no encoder module "
                            f"(identification byte {IDENTIFICATION}) there")
        if len(modes) != 3:
            raise ValueError("Encoder6535: modes takes one mode byte per axis")
        flat.i6535_INIT_CARD(self.card, *modes)

    def _axis(self, operation, axis):
        return in_range(operation, "axis", axis, 1, 3)

    def position(self, axis):
        """The axis's 32-bit position (runs the accumulation first)."""
        return flat.i6535_GET_ENCODER32(self.card, self._axis("position", axis))

    def counter(self, axis):
        """The axis's 16-bit counter as the module shows it."""
        return flat.i6535_GET_ENCODER(self.card, self._axis("counter", axis))

    def accumulate(self):
        """Adds each counter's movement since the last run to its 32-bit position."""
        flat.i6535_ENCODER32_ISR(self.card)

    def reset(self, axis):
        """Sets the axis's counter and position to 0."""
        axis = self._axis("reset", axis)
        flat.i6535_ENCODER32_ISR(self.card)  # keep the other axes' movement so far
        flat.i6535_RESET_ENCODER(self.card, axis)
        flat.i6535_RESET_ENCODER32(self.card, axis)

    @property
    def index(self):
        """The index bits: bit 0 axis 1, bit 1 axis 2, bit 2 axis 3."""
        return flat.i6535_GET_INDEX(self.card)
