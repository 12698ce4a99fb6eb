"""The encoder module against the simulated 6535."""

import pytest

from kivosdk import Encoder6535, KivoError


def test_positions_extend_beyond_the_sixteen_bit_counter(simulator):
    sim = simulator("6535")
    encoder = Encoder6535(card=0, slot=1)
    sim["enc.2.speed"] = -20000  # counts per second
    for _ in range(10):
        sim.advance(ms=500)
        encoder.accumulate()
    sim["enc.2.speed"] = 0
    assert sim["enc.2.position"] < -100000
    assert encoder.position(2) == sim["enc.2.position"]
    assert encoder.counter(2) == sim["enc.2.position"] & 0xFFFF


def test_reset_zeroes_one_axis_and_keeps_the_others(simulator):
    sim = simulator("6535")
    encoder = Encoder6535()
    sim["enc.1.position"] = 1200
    sim["enc.3.position"] = -300
    encoder.reset(1)
    assert (encoder.position(1), encoder.position(3)) == (0, -300)


def test_index_bits_show_per_axis(simulator):
    sim = simulator("6535")
    sim["enc.3.index"] = 1
    assert Encoder6535().index == 0b100


def test_registration_on_another_module_is_refused(simulator):
    simulator("6546")
    with pytest.raises(KivoError, match="no encoder module") as refused:
        Encoder6535(card=1)
    assert (refused.value.operation, refused.value.status) == ("i6535_REGISTRATION", None)


@pytest.mark.parametrize("call, error", [
    (lambda: Encoder6535(card=20), ValueError),
    (lambda: Encoder6535().position(4), ValueError),
    (lambda: Encoder6535().position("1"), TypeError),
])
def test_cards_and_axes_outside_the_module_are_refused(simulator, call, error):
    simulator("6535")
    with pytest.raises(error):
        call()
