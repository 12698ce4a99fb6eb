"""The analog modules against the simulated 6253A and 6361."""

import numpy as np
import pytest

from kivosdk import MAX_BLOCK, AnalogInput6253A, AnalogOutput6361, KivoError, Range

ONE_CODE = {Range.V10: 20 / 65536, Range.V5: 10 / 65536, Range.V2_5: 5 / 65536,
            Range.V1_25: 2.5 / 65536}


@pytest.mark.parametrize("channel, volts, gain", [
    (3, 4.2, Range.V10), (0, -9.5, Range.V10), (7, 2.2, Range.V5), (5, -1.1, Range.V1_25),
])
def test_a_voltage_applied_to_an_input_reads_back_in_volts(simulator, channel, volts, gain):
    sim = simulator("6253a")
    sim[f"ai.{channel}"] = volts
    ai = AnalogInput6253A(slot=1)
    assert ai.read(channel, gain) == pytest.approx(volts, abs=3 * ONE_CODE[gain])


def test_the_20ma_range_reads_milliamperes(simulator):
    sim = simulator("6253a")
    sim["ai.2.ma"] = 12.0
    assert AnalogInput6253A().read(2, Range.MA20) == pytest.approx(12.0, abs=0.01)


def test_a_block_is_read_into_numpy_by_one_call(simulator):
    sim = simulator("6253a")
    sim["ai.1"] = -3.3
    ai = AnalogInput6253A()
    sim.clear_trace()
    volts = ai.read_block(1, Range.V10, 500)
    assert volts.dtype == np.float32 and volts.shape == (500,)
    assert np.allclose(volts, -3.3, atol=2 * ONE_CODE[Range.V10])
    codes = ai.read_block(1, Range.V10, 500, raw=True)
    assert codes.dtype == np.int32 and codes.shape == (500,)
    assert np.ptp(codes) <= 1  # a steady input gives one code


def test_a_block_follows_a_changing_input(simulator):
    # Every conversion of the block is taken at its own virtual time: the
    # samples of an input that changes midway show the change.
    sim = simulator("6253a")
    sim["ai.0"] = 1.0
    ai = AnalogInput6253A()
    first = ai.read_block(0, Range.V10, MAX_BLOCK)
    sim["ai.0"] = 2.0
    second = ai.read_block(0, Range.V10, 10)
    assert first.shape == (MAX_BLOCK,)
    assert first.mean() == pytest.approx(1.0, abs=0.01)
    assert second.mean() == pytest.approx(2.0, abs=0.01)


def test_conversions_that_never_become_ready_are_a_refusal_with_their_count(simulator):
    sim = simulator("6253a")
    ai = AnalogInput6253A()
    sim.call("6253a_set_never_ready", 1)
    with pytest.raises(KivoError, match="never became ready") as refused:
        ai.read_block(4, Range.V10, 25)
    assert refused.value.operation == "I6253A_AD_POLLING"
    assert refused.value.status == 25


@pytest.mark.parametrize("call, message", [
    (lambda ai: ai.read(8), "channel = 8 is outside 0 to 7"),
    (lambda ai: ai.read(0, 5), "range = 5 is outside 0 to 4"),
    (lambda ai: ai.read_block(0, Range.V10, 0), "n = 0 is outside 1 to 32766"),
    (lambda ai: ai.read_block(0, Range.V10, MAX_BLOCK + 1), "n = 32767"),
    (lambda ai: ai.show_leds(0x10000), "pattern"),
])
def test_input_arguments_outside_the_module_are_refused_before_any_request(simulator, call, message):
    sim = simulator("6253a")
    ai = AnalogInput6253A()
    sim.clear_trace()
    with pytest.raises(ValueError, match=message):
        call(ai)
    assert sim.trace == []


def test_outputs_drive_volts_and_milliamperes_and_read_back(simulator):
    sim = simulator("6361")
    ao = AnalogOutput6361(slot=1)
    ao.write_volts(2, -7.25)
    ao.write_milliamperes(1, 15.0)
    ao.write_code(3, 0x2000)
    assert sim["ao.2.volts"] == pytest.approx(-7.25, abs=0.01)
    assert sim["ao.1.ma"] == pytest.approx(15.0, abs=0.01)
    assert sim["ao.3.code"] == 0x2000
    assert (ao.volts(2), ao.milliamperes(1), ao.code(3)) == (-7.25, 15.0, 0x2000)


@pytest.mark.parametrize("call, message", [
    (lambda: AnalogOutput6361(slot=0), "slot = 0 is outside 1 to 7"),
    (lambda: AnalogOutput6361().write_volts(4, 1.0), "channel = 4"),
    (lambda: AnalogOutput6361().write_code(0, 0x4000), "code = 16384"),
])
def test_output_arguments_outside_the_module_are_refused(simulator, call, message):
    simulator("6361")
    with pytest.raises(ValueError, match=message):
        call()
