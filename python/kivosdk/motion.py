"""The motion control module 6546: two axes, direct moves and interpolated paths."""

from . import flat
from ._checks import in_range
from .errors import KivoError

IDENTIFICATION = 14
MAX_SPEED = 2047        # pulses per tick of the direct moves
MAX_INTP_SPEED = 2040   # the interpolation caps its speed here
X, Y = 1, 2             # axis numbers
CLOCKWISE, COUNTER_CLOCKWISE = 0, 1


class MotionCard6546:
    """Registers card number `card` for the motion card in `slot`.

    line(), circle() and arc() set an interpolated move up, send its bursts
    until the last is out, and then (unless wait=False) wait until both axes
    stand. Distances are pulses relative to the current position; speeds are
    pulses per tick; constant=True moves at constant speed instead of the
    trapezoid profile of set_speeds().
    """

    def __init__(self, card=0, slot=1):
        self.card = in_range("MotionCard6546", "card", card, 0, 19)
        if not flat.i6546_REGISTRATION(self.card, slot):
            raise KivoError("i6546_REGISTRATION", None,
                            f"card {card} on slot {slot}: no motion card "
                            f"(identification byte {IDENTIFICATION}) there")

    def set_speeds(self, card_setting, accel_step, low_speed, high_speed):
        """The card's speed variables (i6546_SET_VAR), checked as the card takes them."""
        operation = "set_speeds"
        in_range(operation, "card_setting", card_setting, 1, 254)
        in_range(operation, "accel_step", accel_step, 1, 200)
        in_range(operation, "low_speed", low_speed, 1, 200)
        in_range(operation, "high_speed", high_speed, low_speed + 1, MAX_SPEED)
        flat.i6546_SET_VAR(self.card, card_setting, accel_step, low_speed, high_speed)

    def _drive(self, operation, what, core, *arguments, wait):
        # The first call of a core sets the move up (0: refused), later calls send
        # bursts until the card's queue is full, and 0 once the last one is out.
        if not core(self.card, *arguments):
            raise KivoError(operation, None, f"{what}: its geometry or speed")
        while core(self.card, *arguments):
            pass
        if wait:
            self.wait()

    @staticmethod
    def _speed(operation, speed):
        return in_range(operation, "speed", speed, 1, MAX_INTP_SPEED)

    def line(self, dx, dy, speed, constant=False, wait=True):
        speed = self._speed("line", speed)
        self._drive("i6546_LINE_CORE", f"the line by ({dx}, {dy})", flat.i6546_LINE_CORE,
                    dx, dy, speed, int(constant), wait=wait)

    def circle(self, cx, cy, speed, direction=CLOCKWISE, constant=False, wait=True):
        """A full circle through the current position around the centre (cx, cy)."""
        speed = self._speed("circle", speed)
        direction = in_range("circle", "direction", direction, 0, 1)
        self._drive("i6546_CIRCLE_CORE", f"the circle around ({cx}, {cy})", flat.i6546_CIRCLE_CORE,
                    cx, cy, direction, speed, int(constant), wait=wait)

    def arc(self, ex, ey, radius, speed, direction=CLOCKWISE, constant=False, wait=True):
        """An arc to the end point (ex, ey) on a circle of |radius|: the short arc
        for a positive radius, the long one for a negative radius."""
        speed = self._speed("arc", speed)
        direction = in_range("arc", "direction", direction, 0, 1)
        self._drive("i6546_ARC_CORE", f"the arc to ({ex}, {ey}) of radius {radius}",
                    flat.i6546_ARC_CORE, ex, ey, radius, direction, speed, int(constant), wait=wait)

    def move(self, axis, pulses, high_speed=False):
        """Moves one axis by a pulse count at the card's low or high speed."""
        axis = in_range("move", "axis", axis, X, Y)
        (flat.i6546_HSP_PULSE_MOVE if high_speed else flat.i6546_LSP_PULSE_MOVE)(
            self.card, axis, pulses)

    def wait(self):
        """Returns once the card is not busy and both axes have stopped."""
        flat.i6546_WAIT_X(self.card)
        flat.i6546_WAIT_Y(self.card)

    def stop(self):
        """Cancels any interpolated move, flushes the queue and stops both axes."""
        flat.i6546_STOP_ALL(self.card)

    def emergency_stop(self):
        flat.i6546_EMG_STOP(self.card)

    @property
    def stopped(self):
        return bool(flat.i6546_IS_X_STOP(self.card)) and bool(flat.i6546_IS_Y_STOP(self.card))

    @property
    def limits(self):
        """Status bytes 1 and 2 of the card (ready, busy, X status; moving bits, Y status)."""
        return flat.i6546_LIMIT_X(self.card), flat.i6546_LIMIT_Y(self.card)
