"""The counter module against the simulated 6472."""

import pytest

from kivosdk import Counter6472, KivoError


def to_next_millisecond(sim):
    sim.advance(us=1000 - sim.now_us % 1000)


def scan_for(sim, counter, milliseconds):
    """The application's scan loop: one i6472_AutoScan at every millisecond of virtual time."""
    for _ in range(milliseconds):
        to_next_millisecond(sim)
        counter.scan()


@pytest.mark.parametrize("hz", [400.0, 1000.0, 25000.0])
def test_frequency_measures_what_the_pulse_source_makes(simulator, hz):
    sim = simulator("6472")
    counter = Counter6472(slot=1)
    counter.measure_frequency(2)
    to_next_millisecond(sim)
    sim.advance(us=500)  # pulses half-way between milliseconds: every sample sees whole periods
    sim["cnt.2.hz"] = hz
    scan_for(sim, counter, 3000)
    assert counter.frequency(2) == pytest.approx(hz, rel=0.01)


def test_counts_grow_beyond_sixteen_bits_while_the_scan_runs(simulator):
    sim = simulator("6472")
    counter = Counter6472()
    counter.set_mode(0, 0x01)  # counting; the scan tracks its wraps
    for _ in range(5):
        sim.call("counter_pulses", 0, 30000)
        scan_for(sim, counter, 8)
    assert counter.count(0) == 150000
    counter.clear(0)
    assert counter.count(0) == 0


def test_the_eeprom_keeps_a_word(simulator):
    simulator("6472")
    counter = Counter6472()
    counter.write_eeprom(17, 0xBEEF)
    assert counter.read_eeprom(17) == 0xBEEF


@pytest.mark.parametrize("module, call, operation, status", [
    ("6472", lambda: Counter6472(slot=2), "i6472_InitDriver", 1),
    ("empty", lambda: Counter6472(slot=1), "i6472_InitDriver", 4),
    ("6472", lambda: Counter6472().frequency(8), "i6472_ReadFreq", 2),
    ("6472", lambda: Counter6472().set_mode(0, 0x100), "i6472_SetChannelMode", 3),
    ("6472", lambda: Counter6472().read_eeprom(64), "i6472_EepReadWord", 5),
])
def test_refusals_carry_the_library_status(simulator, module, call, operation, status):
    simulator(module)
    with pytest.raises(KivoError) as refused:
        call()
    assert (refused.value.operation, refused.value.status) == (operation, status)
    assert operation in str(refused.value) and f"status {status}" in str(refused.value)


def test_an_eeprom_that_stays_busy_is_a_write_timeout(simulator):
    sim = simulator("6472")
    counter = Counter6472()
    sim.call("counter_eeprom_stay_busy", 1)
    with pytest.raises(KivoError, match="never showed ready") as refused:
        counter.write_eeprom(3, 0x1234)
    assert refused.value.status == -5
