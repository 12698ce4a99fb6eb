"""The motion card against the simulated 6546: moves driven to their end, the path in NumPy."""

import numpy as np
import pytest

from kivosdk import COUNTER_CLOCKWISE, KivoError, MotionCard6546


@pytest.fixture
def card(simulator):
    sim = simulator("6546")
    card = MotionCard6546(card=0, slot=1)
    card.set_speeds(card_setting=100, accel_step=10, low_speed=10, high_speed=1000)
    return sim, card


@pytest.mark.parametrize("dx, dy, speed, constant", [
    (5000, 3000, 200, False), (-12000, 700, 800, False), (0, -4000, 50, True), (1, 1, 1, True),
])
def test_a_line_ends_where_it_was_sent(card, dx, dy, speed, constant):
    sim, card = card
    card.line(dx, dy, speed, constant=constant)
    state = sim.motion_state
    assert (state.x, state.y, state.moving_x, state.moving_y) == (dx, dy, False, False)
    assert card.stopped
    path = sim.path
    assert (path["x"][-1], path["y"][-1]) == (dx, dy)
    assert np.all(np.diff(path["time_us"].astype(np.int64)) >= 0)
    assert sim.frames["bad"] == 0


def test_moves_are_relative_to_where_the_card_stands(card):
    sim, card = card
    card.line(1000, 0, 100)
    card.line(0, 2000, 100)
    assert (sim["motion.x.position"], sim["motion.y.position"]) == (1000, 2000)


def test_a_circle_closes_on_its_start_and_keeps_its_radius(card):
    sim, card = card
    card.line(3000, 0, 300)
    sim.clear_path()
    card.circle(-3000, 0, 300, direction=COUNTER_CLOCKWISE)  # centre at the origin
    path = sim.path
    assert (sim.motion_state.x, sim.motion_state.y) == (3000, 0)
    radius = np.hypot(path["x"].astype(float), path["y"].astype(float))
    assert len(path) > 20
    assert np.all(np.abs(radius - 3000) < 3000 * 0.01)
    assert path["y"].max() > 2900 and path["y"].min() < -2900  # the whole way round


def test_an_arc_ends_at_its_end_point(card):
    sim, card = card
    card.arc(4000, 4000, 4000, 250)
    assert (sim.motion_state.x, sim.motion_state.y) == (4000, 4000)


def test_without_wait_the_last_bursts_are_still_running(card):
    sim, card = card
    card.line(20000, 0, 1000, wait=False)
    assert sim.motion_state.x < 20000
    card.wait()
    assert sim.motion_state.x == 20000


def test_a_move_the_library_refuses_raises_with_the_core_that_refused(card):
    sim, card = card
    with pytest.raises(KivoError, match=r"i6546_ARC_CORE refused the arc to \(10000, 0\) of radius 100") as refused:
        card.arc(10000, 0, 100, 200)  # the end point is not on a circle of radius 100
    assert refused.value.status is None
    assert "(status" not in str(refused.value)
    assert sim.motion_state.x == 0


@pytest.mark.parametrize("call, error, message", [
    (lambda c: c.line(100, 0, 0), ValueError, "speed = 0 is outside 1 to 2040"),
    (lambda c: c.line(100, 0, 2041), ValueError, "speed = 2041"),
    (lambda c: c.line(1 << 31, 0, 10), ValueError, "does not fit int32_t"),
    (lambda c: c.line(100.5, 0, 10), TypeError, "must be an integer"),
    (lambda c: c.circle(0, 100, 10, direction=2), ValueError, "direction = 2"),
    (lambda c: c.set_speeds(100, 10, 300, 400), ValueError, "low_speed = 300"),
    (lambda c: c.set_speeds(100, 10, 10, 10), ValueError, "high_speed = 10 is outside 11"),
])
def test_move_arguments_outside_the_card_are_refused_before_any_frame(card, call, error, message):
    sim, card = card
    sim.clear_trace()
    with pytest.raises(error, match=message):
        call(card)
    assert [e for e in sim.trace if e.kind == "port_write"] == []


def test_registration_on_another_module_is_refused(simulator):
    simulator("6253a")
    with pytest.raises(KivoError, match="no motion card"):
        MotionCard6546(card=3)
