"""A controller served by `kivo serve`, reached through its socket."""

import subprocess

import pytest

from kivosdk import KivoError, MotionCard6546, flat
from kivosdk.sim import Simulator

from conftest import build_dir

SLOT1 = 0xBCA00000


@pytest.fixture
def served(tmp_path):
    """served("6546") starts `kivo serve` with that module and gives its socket."""
    servers = []
    lines = []

    def start(module, *options):
        socket = tmp_path / f"kivo-{len(servers)}.sock"
        server = subprocess.Popen([str(build_dir() / "bin" / "kivo"), "serve", "--module", module,
                                   "--socket", str(socket), *options],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        servers.append(server)
        # The server prints where it listens once it does: no waiting on a clock.
        line = server.stdout.readline()
        assert "listening on" in line, server.stderr.read()
        lines.append(line)
        if "--tcp" in options:
            server.stdout.readline()  # the socket's export line
            line = server.stdout.readline()
            assert "over TCP: export KIVO_SIM=tcp://" in line, line
            return line.split("KIVO_SIM=")[1].strip()
        return socket
    start.first_lines = lines
    yield start
    for server in servers:
        server.terminate()
        server.communicate(timeout=60)


def test_a_served_controller_is_the_platform_inside_its_block(served):
    socket = served("6546")
    with Simulator.connect(socket) as controller:
        assert flat.IoReadByte(SLOT1) == 14
        card = MotionCard6546(card=0, slot=1)
        card.set_speeds(card_setting=100, accel_step=10, low_speed=10, high_speed=1000)
        card.line(300, -200, 100)
        assert (controller["motion.x.position"], controller["motion.y.position"]) == (300, -200)
    assert flat.IoReadByte(SLOT1) == 0


def test_clients_of_one_server_share_its_hardware(served):
    socket = served("6546")
    first, second = Simulator.connect(socket), Simulator.connect(socket)
    try:
        first["motion.x.limit_plus"] = 1
        assert second["motion.x.limit_plus"] == 1
        with pytest.raises(KivoError, match="motion.x.position is read only"):
            second["motion.x.position"] = 5
    finally:
        first.close()
        second.close()


def test_a_controller_served_over_tcp_is_reached_by_its_address(served, monkeypatch):
    monkeypatch.delenv("KIVO_SIM_TOKEN", raising=False)
    address = served("6546", "--tcp", "127.0.0.1:0")
    with Simulator.connect(address) as controller:
        card = MotionCard6546(card=0, slot=1)
        card.set_speeds(card_setting=100, accel_step=10, low_speed=10, high_speed=1000)
        card.line(300, -200, 100)
        assert controller["motion.x.position"] == 300


def test_a_tcp_server_with_a_token_serves_only_the_clients_that_give_it(served, monkeypatch):
    monkeypatch.setenv("KIVO_SIM_TOKEN", "b3c1a9e7")  # the server's, and this process's clients'
    address = served("6546", "--tcp", "127.0.0.1:0")
    with Simulator.connect(address) as controller:
        assert controller["motion.x.position"] == 0
    monkeypatch.setenv("KIVO_SIM_TOKEN", "b3c1a9e8")
    with pytest.raises(KivoError, match="the token in KIVO_SIM_TOKEN is not this server's"):
        Simulator.connect(address)


def test_connecting_where_no_server_listens_is_refused(tmp_path):
    with pytest.raises(KivoError, match="kivosim_client_open refused the socket .*none.sock"):
        Simulator.connect(tmp_path / "none.sock")


def test_the_start_line_names_the_module_as_the_simulator_and_the_library_do(served):
    served("6253a")
    served("6472")
    assert served.first_lines[0].startswith("kivo serve: 6253A (the library's name: 6440) in the slot,")
    assert served.first_lines[1].startswith("kivo serve: 6472 in the slot,")  # one name for both


def test_a_recorded_run_replays_identically_and_a_changed_program_is_told_where_it_departs(tmp_path):
    from kivosdk.sim import replay
    kivo = build_dir() / "bin" / "kivo"
    program = build_dir() / "bin" / "example_controller_analog"
    recording = tmp_path / "run.kivorec"
    subprocess.run([str(kivo), "run", "--module", "6253a", "--record", str(recording), "--", str(program)],
                   check=True, capture_output=True, timeout=120)
    same = replay(recording, [program], kivo=kivo, timeout=120)
    assert same.identical, same.report
    assert same.requests > 1000
    other = replay(recording, [build_dir() / "bin" / "kivo_tick_wait"], kivo=kivo, timeout=120)
    assert not other.identical
    assert other.requests == 0
    assert "departs from the recording at request 1 " in other.report
    with pytest.raises(KivoError, match="is not a recording"):
        replay(program, [program], kivo=kivo, timeout=120)
