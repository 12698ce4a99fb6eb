"""kivosdk.sim: the platform for a block, signals, the trace and scenarios."""

import pytest

from kivosdk import KivoError, flat
from kivosdk.sim import MODULES, Simulator, TraceEvent

SLOT1 = 0xBCA00000


def test_the_simulator_is_the_platform_inside_its_block_only():
    assert flat.IoReadByte(SLOT1) == 0  # the default platform refuses: reads give 0
    with Simulator(module="6546") as sim:
        assert flat.IoReadByte(SLOT1) == 14
        assert sim.module != "empty"
    assert flat.IoReadByte(SLOT1) == 0


def test_the_block_restores_the_default_when_it_raises():
    with pytest.raises(RuntimeError):
        with Simulator(module="6535"):
            raise RuntimeError("inside")
    assert flat.IoReadByte(SLOT1) == 0


def test_the_trace_gives_each_call_as_an_event(simulator):
    sim = simulator("6535")
    sim.clear_trace()
    flat.IoWriteByte(SLOT1 + 6, 0x1A5)
    flat.IoReadByte(SLOT1)
    writes = [e for e in sim.trace if e.kind in ("port_write", "port_read")]
    assert [(e.kind, e.address, e.value) for e in writes] == [
        ("port_write", SLOT1 + 6, 0xA5), ("port_read", SLOT1, 13)]
    assert all(isinstance(e, TraceEvent) and e.accepted for e in writes)
    assert writes[0].time_us < writes[1].time_us


def test_the_trace_marks_accesses_to_ports_the_module_does_not_decode(simulator):
    sim = simulator("6253a")
    sim.clear_trace()
    flat.IoWriteByte(SLOT1 + 48, 1)
    flat.IoWriteByte(SLOT1 + 2, 1)
    assert flat.IoReadByte(SLOT1 + 48) == 0  # read as before
    ports = [e for e in sim.trace if e.kind in ("port_write", "port_read")]
    assert [(e.address, e.undecoded) for e in ports] == [(SLOT1 + 48, True), (SLOT1 + 2, False), (SLOT1 + 48, True)]


def test_virtual_time_moves_with_requests_and_advance(simulator):
    sim = simulator()
    start = sim.now_us
    sim.advance(ms=2, us=5)
    assert sim.now_us == start + 2005
    sim.request_cost_us = 100
    flat.IoReadByte(SLOT1)
    assert sim.now_us == start + 2105


def test_signals_exist_for_the_board_and_the_module_in_the_slot(simulator):
    sim = simulator("6253a")
    signals = sim.signals
    assert {"clock.us", "ai.3", "ai.3.ma"} <= set(signals)
    assert "motion.x.position" not in signals
    assert (signals["ai.3"].unit, signals["ai.3"].minimum, signals["ai.3"].maximum) == ("V", -10, 10)
    assert isinstance(sim["clock.us"], int) and sim["clock.us"] == sim.now_us


@pytest.mark.parametrize("module, name, value, error, message", [
    ("6253a", "ai.3", 12.5, KivoError, r"ai\.3: 12\.5 is outside -10\.\.10 V"),
    ("digital", "do.7", 1, KivoError, "do.7 is read only"),
    ("6546", "ai.3", 1.0, KivoError, "ai.3"),
    ("6253a", "ai.3", "4.2", TypeError, "a number"),
])
def test_a_signal_set_that_the_simulator_refuses_says_why(simulator, module, name, value, error,
                                                         message):
    sim = simulator(module)
    with pytest.raises(error, match=message):
        sim[name] = value


def test_an_unknown_signal_cannot_be_read(simulator):
    sim = simulator("6253a")
    with pytest.raises(KivoError, match="motion.x.position"):
        sim["motion.x.position"]


SCENARIO = """
module = "6253a"
[start]
"ai.0" = 1.5
[[change]]
signal = "ai.0"
at_ms = 20
value = -2.25
"""


def test_a_scenario_file_sets_the_module_and_changes_signals_in_virtual_time(tmp_path):
    world = tmp_path / "world.toml"
    world.write_text(SCENARIO)
    with Simulator(scenario=world) as sim:
        assert sim.module != "empty" and sim["ai.0"] == 1.5
        sim.advance(ms=21)
        assert sim["ai.0"] == -2.25


def test_a_scenario_the_simulator_refuses_is_a_refusal_with_its_reason(simulator, tmp_path):
    sim = simulator()
    broken = tmp_path / "broken.toml"
    broken.write_text(SCENARIO.replace('"ai.0" = 1.5', '"ai.0" = 15'))
    with pytest.raises(KivoError, match=r"broken.toml.*ai\.0") as refused:
        sim.load_scenario(broken)
    assert refused.value.operation == "kivosim_load_scenario"


def test_every_module_name_can_be_inserted_and_an_unknown_one_is_refused(simulator):
    sim = simulator()
    for name in MODULES:
        sim.insert(name)
        assert (sim.module == "empty") == (name == "empty")
    with pytest.raises(ValueError, match="no simulated module '6999'"):
        sim.insert("6999")


def test_a_closed_simulator_refuses_to_work():
    sim = Simulator()
    sim.close()
    sim.close()  # twice is harmless
    with pytest.raises(ValueError, match="closed"):
        sim.now_us


def test_nested_blocks_give_the_outer_simulator_back():
    with Simulator(module="6546"):
        with Simulator(module="6535"):
            assert flat.IoReadByte(SLOT1) == 13
        assert flat.IoReadByte(SLOT1) == 14
    assert flat.IoReadByte(SLOT1) == 0


def test_an_installed_simulator_lives_until_it_is_closed():
    import gc

    from kivosdk import sim as simulation
    Simulator(module="6546").install()
    gc.collect()
    assert flat.IoReadByte(SLOT1) == 14  # still there, not freed under the library
    simulation._installed[-1].close()
    assert flat.IoReadByte(SLOT1) == 0


def test_a_state_file_keeps_the_board_eeprom_across_simulators(tmp_path):
    from kivosdk import Board
    state = tmp_path / "controller.state"
    with Simulator(state_file=state) as sim:
        Board().eeprom[2, 17] = 0x3C
        sim.save_state()
    with Simulator(state_file=state):
        assert Board().eeprom[2, 17] == 0x3C


def test_a_state_file_that_cannot_be_used_is_refused_with_the_reason(tmp_path):
    (tmp_path / "folder").mkdir()
    with pytest.raises(KivoError, match="kivosim_set_state_file refused .*folder"):
        Simulator(state_file=tmp_path / "folder")
