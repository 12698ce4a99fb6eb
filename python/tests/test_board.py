"""Board services as properties, and digital I/O, against the simulated board."""

import pytest

import kivosdk
from kivosdk import Board, DigitalIO, KivoError


def test_identity_services_read_what_the_board_holds(simulator):
    sim = simulator()
    sim["board.serial"] = 0x12345678
    sim["board.kernel_version"] = 0x0700
    board = Board()
    board.mac = b"\x02\x00\x5e\x10\x20\x30"
    assert (board.serial_number, board.kernel_version) == (0x12345678, 0x0700)
    assert board.mac == b"\x02\x00\x5e\x10\x20\x30"
    assert board.sdk_version == "Kivo SDK " + kivosdk.__version__


def test_the_os_version_comes_from_the_registry_or_the_fallback(simulator):
    sim = simulator()
    board = Board()
    assert board.os_version == "OS Version unable to confirm"
    sim.call("registry_set_string", "QARVEN", "OSVersion", "CE 6.0 R3 \u00e9")
    assert board.os_version == "CE 6.0 R3 \u00e9"


def test_the_eeprom_keeps_a_byte(simulator):
    sim = simulator()
    board = Board()
    board.eeprom[3, 200] = 0x5A
    assert board.eeprom[3, 200] == 0x5A
    assert sim["board.eeprom.3.200"] == 0x5A


def test_an_expired_watchdog_restarts_the_board_and_leaves_its_event(simulator):
    sim = simulator()
    board = Board()
    board.enable_watchdog(100)
    sim.advance(ms=150)
    assert sim["board.watchdog.restarts"] == 1
    assert board.watchdog_event
    board.clear_watchdog_event()
    assert not board.watchdog_event


@pytest.mark.parametrize("read, operation, status", [
    (lambda b: b.serial_number, "GetSystemSerialNumber", 1),
    (lambda b: b.kernel_version, "GetKernelVersion", 1),
    (lambda b: b.kick_watchdog(), "WatchDogReset", None),  # only yes or no: no status
    (lambda b: b.enable_watchdog(100), "EnableWDT", None),
])
def test_a_platform_that_refuses_requests_gives_refusals(simulator, read, operation, status):
    sim = simulator()
    sim.refuse_requests = True
    with pytest.raises(KivoError) as refused:
        read(Board())
    assert (refused.value.operation, refused.value.status) == (operation, status)
    # The message gives the status where the call has one, and only there.
    if status is None:
        assert "(status" not in str(refused.value)
    else:
        assert str(refused.value).endswith(f"(status {status})")


def test_a_refused_eeprom_write_names_the_byte(simulator):
    simulator()
    with pytest.raises(KivoError, match="block 9, address 0"):
        Board().eeprom[9, 0] = 1


@pytest.mark.parametrize("module, name", [("6546", "6546"), ("6472", "6472"), ("6535", "6535")])
def test_modules_are_named_by_their_catalogue_text(simulator, module, name):
    simulator(module)
    assert Board().module_name(1) == name
    assert Board().module_type(1) == 0x80


def test_digital_outputs_and_inputs(simulator):
    sim = simulator("digital")
    dio = DigitalIO(slot=1)
    dio.outputs = 0x00FF0001
    dio.set_output(4, True)
    sim["di.9"] = 1
    assert sim["do.4"] and sim["do.16"] and not sim["do.1"]
    assert dio.outputs == 0x00FF0011
    assert dio.input(9) and not dio.input(8)
    assert dio.inputs == 1 << 9
