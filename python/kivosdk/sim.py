"""The simulated controller, for running kivosdk code without the hardware.

    with Simulator(module="6253a") as sim:
        sim["ai.3"] = 4.2                     # what the outside world applies
        AnalogInput6253A(slot=1).read(3)      # 4.2 V, to within a code

Inside the block the library talks to this simulator; on leaving it the
library's default platform is back and the simulator is gone. Time is
virtual: it moves with every request and every sleep of the library, and
with advance(). Signals have the names of docs/signals.md.
"""

import ctypes
import re
import subprocess
from typing import NamedTuple

import numpy as np

from . import _simapi, flat
from .errors import KivoError

_c = _simapi.functions

# The simulator's modules by the names the tool uses (--module).
MODULES = {
    "empty": None,
    "digital": "kivosim_insert_digital",
    "6253a": "kivosim_insert_6253a",
    "6361": "kivosim_insert_6361",
    "6472": "kivosim_insert_counter",
    "6535": "kivosim_insert_encoder",
    "6546": "kivosim_insert_motion_card",
}

# One point of the motion card's recorded path, as kivosim_motion_path fills it.
PATH_DTYPE = np.dtype([("time_us", np.uint64), ("x", np.int64), ("y", np.int64)])
assert PATH_DTYPE.itemsize == ctypes.sizeof(_simapi.KivoSimMotionPoint)


class TraceEvent(NamedTuple):
    """One call through the platform table, as the simulator recorded it."""

    time_us: int
    kind: str        # "port_read", "port_write", "board_cell", "sleep", "debug", ...
    accepted: bool
    command: int     # command number of board requests
    address: int     # port address of port accesses
    value: int       # byte read or written, milliseconds slept, ticks, cell after the call
    text: str        # debug line, message box, registry call
    undecoded: bool = False  # a port access the module in the slot does not decode


class Signal(NamedTuple):
    name: str
    type: str        # "bool", "int" or "float"
    unit: str
    minimum: float
    maximum: float
    read_only: bool
    description: str


class MotionState(NamedTuple):
    x: int
    y: int
    moving_x: bool
    moving_y: bool
    queued: int


# The installed platforms (simulators and served controllers), the library's
# platform last: closing one puts the one installed before it back (or the
# default), so blocks can nest.
_installed = []


class _InstalledPlatform:
    """What a simulator and a served controller share: installing their platform
    table for a with block, and giving the one before back on close()."""

    _handle = None
    _installed = False

    def install(self):
        """Makes this the library's platform."""
        self._platform()
        if self in _installed:
            _installed.remove(self)
        _installed.append(self)
        self._installed = True
        return self

    def _platform(self):
        platform = flat.KivoPlatform()
        self._fill_platform(platform)
        flat.KivoSetPlatform(platform)

    def close(self):
        """Restores the platform installed before (if this one was installed) and
        frees this one."""
        if self._handle is None:
            return
        if self._installed:
            current = _installed[-1] is self
            _installed.remove(self)
            self._installed = False
            if current:
                if _installed:
                    _installed[-1]._platform()
                else:
                    flat.KivoSetPlatform(None)
        self._free()
        self._handle = None

    def __enter__(self):
        return self.install()

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            self.close()

    def _live(self):
        if self._handle is None:
            raise ValueError(f"the {type(self).__name__} is closed")
        return self._handle

    def __setitem__(self, name, value):
        if isinstance(value, (str, bytes)) or not hasattr(value, "__float__"):
            raise TypeError(f"signal {name}: a number, not {type(value).__name__}")
        if not self._signal_set(_signal_name(name), float(value)):
            raise KivoError(self._set_operation, None, self._last_error(name))


class Simulator(_InstalledPlatform):
    """A simulated controller with `module` in its slot (a name of MODULES).

    Used as a context manager, it is the library's platform for the block.
    install() and close() do the same by hand. An installed simulator stays
    alive until it is closed, even when nothing else refers to it, so the
    library never calls into a freed one.
    """

    _set_operation = "kivosim_signal_set"

    def __init__(self, module="empty", *, scenario=None, state_file=None, queue_capacity=0,
                 trace=True):
        handle = _c["kivosim_create"]()
        if not handle:
            raise MemoryError("kivosim_create")
        self._handle = ctypes.c_void_p(handle)
        try:
            self.insert(module, queue_capacity=queue_capacity)
            self.trace_enabled = trace
            if state_file is not None:
                self.use_state_file(state_file)
            if scenario is not None:
                self.load_scenario(scenario)
        except BaseException:
            self.close()
            raise

    @staticmethod
    def connect(socket):
        """The controller that `kivo serve` serves at this socket, or at tcp://HOST:PORT
        (with the token of KIVO_SIM_TOKEN when that is set), as a ServedController."""
        return ServedController(socket)

    def _fill_platform(self, platform):
        _c["kivosim_get_platform"](self._live(), platform)

    def _free(self):
        _c["kivosim_destroy"](self._handle)

    def call(self, name, *arguments):
        """A function of kivosim.h on this simulator: call("6253a_set_volts", 3, 4.2)."""
        function = _c.get(name) or _c.get("kivosim_" + name)
        if function is None:
            raise AttributeError(f"kivosim.h has no function {name}")
        return function(self._live(), *arguments)

    # ---- the slot ----

    def insert(self, module, queue_capacity=0):
        """Puts a module into the slot ("empty" takes it out)."""
        key = str(module).lower()
        if key not in MODULES:
            raise ValueError(f"no simulated module {module!r}: one of {', '.join(MODULES)}")
        if MODULES[key] is None:
            _c["kivosim_remove_module"](self._live())
        elif key == "6546":
            if not _c[MODULES[key]](self._live(), queue_capacity):
                raise KivoError("kivosim_insert_motion_card", None, f"the queue capacity {queue_capacity}")
        else:
            _c[MODULES[key]](self._live())

    @property
    def module(self):
        """The name of the model in the slot ("empty" when there is none)."""
        return _c["kivosim_module_name"](self._live())

    # ---- time ----

    @property
    def now_us(self):
        return _c["kivosim_now_us"](self._live())

    def advance(self, us=0, ms=0, s=0):
        """Lets virtual time pass: pulse sources, moves and watchdogs go on."""
        total = us + ms * 1000 + s * 1_000_000
        _c["kivosim_advance_us"](self._live(), int(round(total)))

    @property
    def request_cost_us(self):
        raise AttributeError("request_cost_us can only be set")

    @request_cost_us.setter
    def request_cost_us(self, microseconds):
        _c["kivosim_set_request_cost_us"](self._live(), microseconds)

    @property
    def refuse_requests(self):
        raise AttributeError("refuse_requests can only be set")

    @refuse_requests.setter
    def refuse_requests(self, refuse):
        """While true the platform refuses every request, as one without the services would."""
        _c["kivosim_refuse_requests"](self._live(), int(bool(refuse)))

    # ---- signals and scenarios ----

    @property
    def signals(self):
        """The signals that exist now (the board's and the slot module's), by name."""
        out = {}
        entry = _simapi.KivoSimSignal()
        for index in range(_c["kivosim_signal_count"](self._live())):
            if _c["kivosim_signal_at"](self._live(), index, entry):
                signal = Signal(*(_text(getattr(entry, f)) if f in ("name", "type", "unit", "description")
                                  else getattr(entry, f) for f, _ in entry._fields_))
                out[signal.name] = signal._replace(read_only=bool(signal.read_only))
        return out

    def __getitem__(self, name):
        value = ctypes.c_double()
        if not _c["kivosim_signal_get"](self._live(), _signal_name(name), value):
            raise KivoError("kivosim_signal_get", None, self._last_error(name))
        return _typed(self._signal_type(name), value.value)

    def _signal_set(self, name, value):
        return _c["kivosim_signal_set"](self._live(), name, value)

    def _signal_type(self, name):
        signal = self.signals.get(name)
        return signal.type if signal is not None else "float"

    def _last_error(self, name):
        return _c["kivosim_last_error"](self._live()) or f"signal {name}"

    def load_scenario(self, path):
        """Applies a scenario file (TOML); a file with any fault is refused whole."""
        if not _c["kivosim_load_scenario"](self._live(), str(path)):
            raise KivoError("kivosim_load_scenario", None, self._last_error(path))

    # ---- non-volatile state ----

    def use_state_file(self, path):
        """Keeps the board EEPROM, flash, MAC and module memories in a file across runs."""
        if not _c["kivosim_set_state_file"](self._live(), str(path)):
            raise KivoError("kivosim_set_state_file", None, self._state_error(path))

    def save_state(self):
        """Saves what is not saved yet; KivoError when the file cannot hold it."""
        if not _c["kivosim_save_state"](self._live()):
            raise KivoError("kivosim_save_state", None, self._state_error("the state"))

    def _state_error(self, what):
        return _c["kivosim_state_error"](self._live()) or str(what)

    # ---- trace ----

    @property
    def trace_enabled(self):
        raise AttributeError("trace_enabled can only be set")

    @trace_enabled.setter
    def trace_enabled(self, enabled):
        _c["kivosim_trace_enable"](self._live(), int(bool(enabled)))

    def set_trace_capacity(self, events):
        """Keeps at most this many newest events."""
        _c["kivosim_trace_set_capacity"](self._live(), events)

    @property
    def trace(self):
        """The recorded events, oldest first, as TraceEvent tuples."""
        event = _simapi.KivoSimEvent()
        events = []
        for index in range(_c["kivosim_trace_size"](self._live())):
            if _c["kivosim_trace_event"](self._live(), index, event):
                kind = (_simapi.EVENT_KINDS[event.kind] if 0 <= event.kind < len(_simapi.EVENT_KINDS)
                        else str(event.kind))
                events.append(TraceEvent(event.time_us, kind, bool(event.accepted), event.command,
                                         event.address, event.value, _text(event.text),
                                         bool(event.undecoded)))
        return events

    def clear_trace(self):
        _c["kivosim_trace_clear"](self._live())

    # ---- motion card ----

    @property
    def path(self):
        """The motion card's recorded path: a NumPy record array (time_us, x, y)."""
        size = _c["kivosim_motion_path_size"](self._live())
        points = np.zeros(size, dtype=PATH_DTYPE)
        copied = _c["kivosim_motion_path"](self._live(), 0, points, size) if size else 0
        return points[:copied]

    def clear_path(self):
        _c["kivosim_motion_clear_path"](self._live())

    @property
    def motion_state(self):
        state = _simapi.KivoSimMotionState()
        if not _c["kivosim_motion_state"](self._live(), state):
            raise KivoError("kivosim_motion_state", None, "the query: no motion card in the slot")
        return MotionState(state.x, state.y, bool(state.moving_x), bool(state.moving_y),
                           state.queued)

    @property
    def frames(self):
        """The motion card's frame counts: good, bad, repeated, overflowed, ..."""
        frames = _simapi.KivoSimMotionFrames()
        if not _c["kivosim_motion_frames"](self._live(), frames):
            raise KivoError("kivosim_motion_frames", None, "the query: no motion card in the slot")
        return {name: getattr(frames, name) for name, _ in frames._fields_}


class ServedController(_InstalledPlatform):
    """A simulated controller that `kivo serve` serves on a Unix-domain socket or TCP,
    shared with the other programs connected to it. Used as a context manager it
    is the library's platform for the block; signals by name as on a Simulator.
    The trace, the path and the clock stay with the server (kivo watch, kivo get).
    """

    _set_operation = "kivosim_client_signal_set"

    def __init__(self, socket):
        from . import _clientapi
        self._api = _clientapi.functions
        error = ctypes.create_string_buffer(512)
        handle = self._api["kivosim_client_open"](str(socket), error, len(error))
        if not handle:
            raise KivoError("kivosim_client_open", None,
                            f"the socket {socket}: {error.value.decode('utf-8', 'replace')}")
        self._handle = ctypes.c_void_p(handle)

    def _fill_platform(self, platform):
        self._api["kivosim_client_get_platform"](self._live(), platform)

    def _free(self):
        self._api["kivosim_client_close"](self._handle)

    def __getitem__(self, name):
        value = ctypes.c_double()
        if not self._api["kivosim_client_signal_get"](self._live(), _signal_name(name), value):
            raise KivoError("kivosim_client_signal_get", None, self._last_error(name))
        return value.value

    def _signal_set(self, name, value):
        return self._api["kivosim_client_signal_set"](self._live(), name, value)

    def _last_error(self, name):
        return self._api["kivosim_client_last_error"](self._live()) or f"signal {name}"


def _text(value):
    if value is None:
        return ""
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else value


def _signal_name(name):
    if not isinstance(name, str):
        raise TypeError(f"a signal name is text, not {type(name).__name__}")
    return name


def _typed(kind, value):
    if kind == "bool":
        return bool(value)
    if kind == "int":
        return int(value)
    return value


class ReplayResult(NamedTuple):
    """What kivo replay found: identical (every request matched), the requests
    that matched before the first difference (or all), and its report."""
    identical: bool
    requests: int
    report: str


def replay(recording, program, *, kivo="kivo", timeout=None):
    """Runs `program` (the program and its arguments, a list) on the world of
    a recording that `kivo serve --record` or `kivo run --record` made, as
    `kivo replay` does, and says whether every request matched; the report
    names the first request that differs. `kivo` is the tool to run. Raises
    KivoError when the recording is refused or the program cannot start.

        result = replay("run.kivorec", ["./my_program"])
        assert result.identical, result.report
    """
    done = subprocess.run([str(kivo), "replay", str(recording), "--", *map(str, program)],
                          capture_output=True, text=True, timeout=timeout, check=False)
    if done.returncode not in (0, 1):
        raise KivoError("kivo replay", done.returncode, done.stderr.strip() or "the replay")
    report = done.stdout
    same = re.search(r"^identical: (\d+) requests$", report, re.MULTILINE)
    if done.returncode == 0 and same:
        return ReplayResult(True, int(same.group(1)), report)
    departs = re.search(r"departs from the recording at request (\d+)", report)
    return ReplayResult(False, int(departs.group(1)) - 1 if departs else 0, report)


__all__ = ["Simulator", "ServedController", "TraceEvent", "Signal", "MotionState", "MODULES", "PATH_DTYPE",
           "ReplayResult", "replay"]
