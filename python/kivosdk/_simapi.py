"""The simulator's C API (kivosim.h): its structures and prototypes, bound once."""

import ctypes

from . import _binding, _loader, _prototypes
from .flat import KivoPlatform  # noqa: F401  (registers the platform table)


class KivoSimEvent(ctypes.Structure):
    _fields_ = [("time_us", ctypes.c_uint64), ("kind", ctypes.c_int), ("accepted", ctypes.c_int),
                ("command", ctypes.c_uint32), ("address", ctypes.c_uint32),
                ("value", ctypes.c_uint32), ("text", ctypes.c_char * 128), ("words", ctypes.c_uint64 * 5),
                ("undecoded", ctypes.c_int)]


class KivoSimMotionState(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int64), ("y", ctypes.c_int64), ("moving_x", ctypes.c_int),
                ("moving_y", ctypes.c_int), ("queued", ctypes.c_size_t)]


class KivoSimMotionPoint(ctypes.Structure):
    _fields_ = [("time_us", ctypes.c_uint64), ("x", ctypes.c_int64), ("y", ctypes.c_int64)]


class KivoSimMotionFrames(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint64) for name in (
        "good", "bad", "repeated", "overflowed", "rejected", "unpaced_bytes", "path_dropped")]


class KivoSimFrameRecord(ctypes.Structure):
    _fields_ = [("time_us", ctypes.c_uint64), ("fault", ctypes.c_int),
                ("command", ctypes.c_uint8), ("sequence", ctypes.c_uint8)]


class KivoSimSignal(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_char_p), ("unit", ctypes.c_char_p),
                ("minimum", ctypes.c_double), ("maximum", ctypes.c_double),
                ("read_only", ctypes.c_int), ("description", ctypes.c_char_p)]


for _structure in (KivoSimSignal, KivoSimEvent, KivoSimMotionState, KivoSimMotionPoint, KivoSimMotionFrames,
                   KivoSimFrameRecord):
    _binding.structures[_structure.__name__] = _structure
_binding.handles.add("KivoSim")

EVENT_KINDS = ("port_read", "port_write", "scan", "board_record", "board_cell", "refused",
               "after_request", "sleep", "tick", "debug", "message_box", "registry")
FRAME_FAULTS = ("broken", "check_byte", "complement", "copies_differ", "sequence_mismatch",
                "repeated", "queue_full")
AXIS_X, AXIS_Y = 0, 1
LIMIT_PLUS, LIMIT_MINUS, ORIGIN = 0x01, 0x02, 0x04

SIMULATOR = """
KivoSim *kivosim_create(void)
void kivosim_destroy(KivoSim *sim)
void kivosim_get_platform(KivoSim *sim, KivoPlatform *platform)
int kivosim_insert_plain(KivoSim *sim, uint8_t identification)
int kivosim_insert_module(KivoSim *sim, const char *name, uint8_t identification)
void kivosim_remove_module(KivoSim *sim)
const char *kivosim_module_name(const KivoSim *sim)
uint64_t kivosim_now_us(const KivoSim *sim)
void kivosim_advance_us(KivoSim *sim, uint64_t microseconds)
void kivosim_set_request_cost_us(KivoSim *sim, uint32_t microseconds)
void kivosim_trace_enable(KivoSim *sim, int enabled)
void kivosim_trace_set_capacity(KivoSim *sim, size_t events)
size_t kivosim_trace_size(const KivoSim *sim)
int kivosim_trace_event(const KivoSim *sim, size_t index, KivoSimEvent *event)
void kivosim_trace_clear(KivoSim *sim)
void kivosim_record_lines(KivoSim *sim, int on)
int kivosim_write_vcd(const KivoSim *sim, const char *path)
void kivosim_refuse_requests(KivoSim *sim, int refuse)
void kivosim_pull_module_after_us(KivoSim *sim, uint64_t microseconds)
int kivosim_recorded_output(const KivoSim *sim, int slot, uint32_t *value)
int kivosim_led_display(const KivoSim *sim, int slot, uint32_t *pattern, int *width)
int kivosim_set_mac(KivoSim *sim, const uint8_t *mac[6])
int kivosim_get_mac(const KivoSim *sim, uint8_t *mac[6])
int kivosim_set_serial_number(KivoSim *sim, uint32_t serial)
int kivosim_set_kernel_version(KivoSim *sim, uint32_t version)
int kivosim_eeprom_byte(const KivoSim *sim, uint32_t block, uint32_t address, uint8_t *value)
int kivosim_registry_set_string(KivoSim *sim, const char *key, const char *name, const char *value)
int kivosim_registry_remove_key(KivoSim *sim, const char *key)
uint32_t kivosim_restart_count(const KivoSim *sim)
int kivosim_watchdog_event(const KivoSim *sim)
int kivosim_set_state_file(KivoSim *sim, const char *path)
int kivosim_save_state(KivoSim *sim)
const char *kivosim_state_error(const KivoSim *sim)
int kivosim_insert_digital(KivoSim *sim)
int kivosim_set_digital_inputs(KivoSim *sim, uint32_t active)
int kivosim_digital_outputs(const KivoSim *sim, uint32_t *outputs)
int kivosim_insert_6253a(KivoSim *sim)
int kivosim_insert_6361(KivoSim *sim)
int kivosim_6253a_set_volts(KivoSim *sim, int channel, double volts)
int kivosim_6253a_set_milliamperes(KivoSim *sim, int channel, double milliamperes)
int kivosim_6253a_set_conversion_us(KivoSim *sim, uint32_t microseconds)
int kivosim_6253a_set_never_ready(KivoSim *sim, int never)
int kivosim_6253a_get_panel(KivoSim *sim, uint16_t *leds or NULL, int *mode or NULL)
int kivosim_6361_get_output(KivoSim *sim, int channel, double *volts or NULL, double *milliamperes or NULL, uint16_t *code or NULL)
int kivosim_analog_set_calibration(KivoSim *sim, uint32_t address, uint16_t word)
int kivosim_analog_get_calibration(KivoSim *sim, uint32_t address, uint16_t *word)
int kivosim_analog_factory_calibration(KivoSim *sim)
int kivosim_insert_counter(KivoSim *sim)
int kivosim_counter_set_frequency(KivoSim *sim, int channel, double hz)
int kivosim_counter_pulses(KivoSim *sim, int channel, uint32_t pulses)
int kivosim_counter_set_inputs(KivoSim *sim, uint8_t levels)
int kivosim_counter_value(KivoSim *sim, int channel, uint16_t *value)
int kivosim_counter_registers(KivoSim *sim, uint8_t *xor_register or NULL, uint8_t *pair or NULL, uint8_t *option_low or NULL, uint8_t *option_high or NULL)
int kivosim_counter_eeprom_read(KivoSim *sim, int address, uint16_t *word)
int kivosim_counter_eeprom_preset(KivoSim *sim, int address, uint16_t word)
int kivosim_counter_eeprom_stay_busy(KivoSim *sim, int stay_busy)
int kivosim_insert_encoder(KivoSim *sim)
int kivosim_encoder_set_position(KivoSim *sim, int axis, int64_t counts)
int kivosim_encoder_set_speed(KivoSim *sim, int axis, int32_t counts_per_second)
int kivosim_encoder_get_position(const KivoSim *sim, int axis, int64_t *counts)
int kivosim_encoder_set_index(KivoSim *sim, unsigned bits)
int kivosim_insert_motion_card(KivoSim *sim, size_t queue_capacity)
int kivosim_motion_state(const KivoSim *sim, KivoSimMotionState *state)
size_t kivosim_motion_path_size(const KivoSim *sim)
size_t kivosim_motion_path(const KivoSim *sim, size_t first, KivoSimMotionPoint *points[count], size_t count)
void kivosim_motion_clear_path(KivoSim *sim)
int kivosim_motion_set_path_capacity(KivoSim *sim, size_t points)
int kivosim_motion_frames(const KivoSim *sim, KivoSimMotionFrames *frames)
size_t kivosim_motion_frame_record_count(const KivoSim *sim)
int kivosim_motion_frame_record(const KivoSim *sim, size_t index, KivoSimFrameRecord *record)
int kivosim_motion_set_inputs(KivoSim *sim, int axis, uint8_t inputs)
int kivosim_motion_set_byte_interval_us(KivoSim *sim, uint32_t microseconds)
int kivosim_motion_stall_us(KivoSim *sim, uint64_t microseconds)
size_t kivosim_signal_count(const KivoSim *sim)
int kivosim_signal_at(const KivoSim *sim, size_t index, KivoSimSignal *signal)
int kivosim_signal_get(KivoSim *sim, const char *name, double *value)
int kivosim_signal_get_at(KivoSim *sim, size_t index, double *value)
int kivosim_signal_set(KivoSim *sim, const char *name, double value)
int kivosim_signal_check(KivoSim *sim, const char *name, double value)
const char *kivosim_last_error(const KivoSim *sim)
int kivosim_load_scenario(KivoSim *sim, const char *path)
"""

library = _loader.load("kivosim")
prototypes = {}
functions = {}
for _line in _prototypes.lines(SIMULATOR):
    _prototype = _binding.parse(_line)
    prototypes[_prototype.name] = _prototype
    functions[_prototype.name] = _binding.bind(library, _prototype)
