/*
 * The simulated controller's C API: a register-level stand-in for the
 * controller and its slot module, for developing and testing applications on
 * any machine. Create a simulator, install its platform table with
 * KivoSetPlatform, put a module into the slot, then call the library as on the
 * controller and watch what the hardware did.
 *
 * Every function takes the simulator it works on; a NULL simulator does
 * nothing and returns 0. Functions that return int give 1 on success, 0 when
 * they refuse (wrong module in the slot, argument out of range).
 */
#ifndef KIVOSIM_H
#define KIVOSIM_H

#include <stddef.h>
#include <stdint.h>

#include "kivo_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivoSim KivoSim;

/* ---- Life cycle and platform ---- */

/* A new controller with an empty slot, the clock at one second after power-on
 * and each platform request costing 10 microseconds of virtual time. Free it
 * with kivosim_destroy (after restoring another platform). */
KivoSim *kivosim_create(void);
void kivosim_destroy(KivoSim *sim);
/* Fills *platform with this simulator's platform table. */
void kivosim_get_platform(KivoSim *sim, KivoPlatform *platform);

/* ---- The slot ---- */

/* A module that shows only its identification byte at offset 0 and ignores writes. */
int kivosim_insert_plain(KivoSim *sim, uint8_t identification);
/* Empties the slot: every read gives 0xFF. */
void kivosim_remove_module(KivoSim *sim);
/* Name of the model in the slot ("empty" when there is none); static text. */
const char *kivosim_module_name(const KivoSim *sim);
/* Puts a module of the catalogue into the slot by its name ("empty", "plain",
 * "digital", "6253a", "6361", "6472", "6535", "6546"; case-insensitive), with
 * the defaults of its model; `identification` is the byte a plain module
 * shows. 0 for an unknown name. */
int kivosim_insert_module(KivoSim *sim, const char *name, uint8_t identification);

/* ---- Virtual time ---- */

uint64_t kivosim_now_us(const KivoSim *sim);
void kivosim_advance_us(KivoSim *sim, uint64_t microseconds);
/* Virtual time of one request call and of one tick count read (10 us unless set). */
void kivosim_set_request_cost_us(KivoSim *sim, uint32_t microseconds);

/* ---- Trace ---- */

typedef enum KivoSimEventKind {
    KIVOSIM_PORT_READ = 0,
    KIVOSIM_PORT_WRITE,
    KIVOSIM_SCAN,
    KIVOSIM_BOARD_RECORD,
    KIVOSIM_BOARD_CELL,
    KIVOSIM_REFUSED,
    KIVOSIM_AFTER_REQUEST,
    KIVOSIM_SLEEP,
    KIVOSIM_TICK,
    KIVOSIM_DEBUG,
    KIVOSIM_MESSAGE_BOX,
    KIVOSIM_REGISTRY
} KivoSimEventKind;

typedef struct KivoSimEvent {
    uint64_t time_us;  /* virtual time of the call */
    int kind;          /* KivoSimEventKind */
    int accepted;      /* the platform's answer */
    uint32_t command;  /* command number of board requests */
    uint32_t address;  /* port address of port accesses */
    uint32_t value;    /* byte read or written, milliseconds slept, ticks, cell after the call */
    char text[128];    /* debug line, "caption: text" of a message box, registry call (UTF-8, cut to fit) */
    /* Board requests: a record's words (command, slot, byteValue, wordValue,
     * longValue); a cell call's input pointer, input size (the command's
     * parameter), output pointer, output size and the first bytes (up to 8,
     * lowest first) that the command read through its pointers. For a cell
     * call, address holds the first bytes (up to 4) that it wrote. */
    uint64_t words[5];
    /* Port accesses: 1 when the access reached the module in the slot at a
     * port it does not decode (a read gives what the module answers there, a
     * write is dropped), else 0. */
    int undecoded;
} KivoSimEvent;

/* Recording is on when a simulator is created. */
void kivosim_trace_enable(KivoSim *sim, int enabled);
/* Keeps at most this many newest events. */
void kivosim_trace_set_capacity(KivoSim *sim, size_t events);
size_t kivosim_trace_size(const KivoSim *sim);
/* Event `index` of the kept ones, 0 the oldest; 0 when out of range. */
int kivosim_trace_event(const KivoSim *sim, size_t index, KivoSimEvent *event);
void kivosim_trace_clear(KivoSim *sim);

/* Waveforms. While on, the lines of the module in the slot (those its
 * catalogue entry names: chip selects, clocks, data lines, strobes, ready
 * bits) and the board port are sampled after every port access; a module
 * inserted later starts a new recording; off drops the recording.
 * kivosim_write_vcd writes it as a Value Change Dump with time stamps in
 * microseconds of virtual time (GTKWave, PulseView and sigrok read it);
 * 0 when nothing is recorded or the file cannot be written. */
void kivosim_record_lines(KivoSim *sim, int on);
int kivosim_write_vcd(const KivoSim *sim, const char *path);

/* ---- Faults ---- */

/* While on, the platform refuses every request (the call result is 0 and a
 * read gives 0), as a platform layer without the services would. */
void kivosim_refuse_requests(KivoSim *sim, int refuse);
/* Pulls the module out of the slot once `microseconds` of virtual time have
 * passed from now: from then on its reads give 0xFF. */
void kivosim_pull_module_after_us(KivoSim *sim, uint64_t microseconds);

/* ---- Board services ---- */

/* kivosim_create installs the board services model: per slot (0 to 7) the
 * recorded digital output and the LED display; the board EEPROM (8 blocks of
 * 256 bytes); the MAC address (6 bytes), serial number and kernel version; the
 * image (64 KiB) and registry (16 KiB) flash areas in 4 KiB sectors; two
 * watchdogs with timeouts in milliseconds of virtual time (an expired one sets
 * the software event and, with timeout type 0, restarts the controller: module
 * registers and volatile board state reset, EEPROM, flash and MAC kept); and an
 * in-memory registry. The board functions below give 0 when another board
 * model was installed. */

/* The value last recorded for a slot (command 0x10), and its LED display:
 * *width is 16 or 32 once a pattern was shown, 0 before. 0 for slots outside 0..7. */
int kivosim_recorded_output(const KivoSim *sim, int slot, uint32_t *value);
int kivosim_led_display(const KivoSim *sim, int slot, uint32_t *pattern, int *width);

/* Identity of the board. */
int kivosim_set_mac(KivoSim *sim, const uint8_t mac[6]);
int kivosim_get_mac(const KivoSim *sim, uint8_t mac[6]);
int kivosim_set_serial_number(KivoSim *sim, uint32_t serial);
int kivosim_set_kernel_version(KivoSim *sim, uint32_t version);

/* The byte of the board EEPROM at block (0 to 7) and address (0 to 255). */
int kivosim_eeprom_byte(const KivoSim *sim, uint32_t block, uint32_t address, uint8_t *value);

/* Registry below the local machine (HKEY_LOCAL_MACHINE), UTF-8 texts. A key is
 * a path such as "QARVEN" or "Drivers\\Serial"; setting a value creates its key. */
int kivosim_registry_set_string(KivoSim *sim, const char *key, const char *name, const char *value);
int kivosim_registry_remove_key(KivoSim *sim, const char *key);

/* Restarts of the simulated controller so far (every watchdog expiry that
 * restarted it), and the watchdogs' software event (1 until cleared). */
uint32_t kivosim_restart_count(const KivoSim *sim);
int kivosim_watchdog_event(const KivoSim *sim);

/* Keeps the non-volatile state (board EEPROM, flash areas, MAC, module
 * memories) in a file across runs: loads it now (a missing file is created)
 * and saves it after every change, replacing it atomically (where symbolic
 * links lead, keeping the file's mode). The file is held locked while this
 * simulator uses it: a second simulator on it is refused, naming the process
 * that holds it. Refused with 0, nothing loaded, the file left as it is and the
 * file in use before still in use: a NULL or empty name, anything but a
 * regular file (a named pipe is not waited on), a truncated or damaged file, a
 * folder where no replacement can be written. kivosim_state_error says why
 * (text valid until the next state call).
 *
 * A change that cannot be saved is reported by the call that made it: the
 * simulator calls that change persistent state (kivosim_set_mac,
 * kivosim_analog_set_calibration, kivosim_analog_factory_calibration,
 * kivosim_counter_eeprom_preset) return 0 with the reason in
 * kivosim_state_error. Library calls (WriteEEP, ProgramMAC, the flash writes,
 * the module EEPROM writes) cannot report it: their results are the
 * hardware's, and the save is tried again after every later request. A program
 * that must know calls kivosim_save_state before it ends: it saves whatever
 * is not saved yet and gives 1 when the file holds the whole non-volatile
 * state (or no state file is in use), 0 when it could not be saved. */
int kivosim_set_state_file(KivoSim *sim, const char *path);
int kivosim_save_state(KivoSim *sim);
const char *kivosim_state_error(const KivoSim *sim);

/* ---- Digital I/O module ---- */

/* A digital module (identification byte 6) with 32 outputs and 32 inputs. */
int kivosim_insert_digital(KivoSim *sim);
/* Bit n set: input n is active (its port bit reads 0). 0 without a digital module. */
int kivosim_set_digital_inputs(KivoSim *sim, uint32_t active);
/* Bit n set: output n is on. */
int kivosim_digital_outputs(const KivoSim *sim, uint32_t *outputs);

/* ---- Analog modules ---- */

/* The analog input module 6253A (identification byte 25): eight inputs at 0 V,
 * each range with its own gain and offset error, and a calibration memory
 * holding the factory words that correct them. */
int kivosim_insert_6253a(KivoSim *sim);
/* The analog output module 6361 (identification byte 26): four outputs at code
 * 0, a calibration memory with factory span codes for every channel. */
int kivosim_insert_6361(KivoSim *sim);

/* Input `channel` (0 to 7) of the 6253A in the slot: volts, or a current in
 * milliamperes through the channel's shunt (read on the 20 mA range). */
int kivosim_6253a_set_volts(KivoSim *sim, int channel, double volts);
int kivosim_6253a_set_milliamperes(KivoSim *sim, int channel, double milliamperes);
/* Time from the start pulse until the ready bit shows (default 25 us, so a
 * conversion is ready at the second status read when requests cost 10 us;
 * the library gives up after ten reads). */
int kivosim_6253a_set_conversion_us(KivoSim *sim, uint32_t microseconds);
/* Non-zero: no conversion becomes ready any more (a converter that hangs). */
int kivosim_6253a_set_never_ready(KivoSim *sim, int never);
/* The LED pattern and the level of the mode bit now. Either pointer may be NULL. */
int kivosim_6253a_get_panel(KivoSim *sim, uint16_t *leds, int *mode);

/* What output `channel` (0 to 3) of the 6361 in the slot drives now: volts,
 * milliamperes and the 14-bit code last written. Any pointer may be NULL. */
int kivosim_6361_get_output(KivoSim *sim, int channel, double *volts, double *milliamperes,
                            uint16_t *code);

/* Word `address` (0 to 63) of the calibration memory of the analog module in
 * the slot (6253A or 6361): program it, read it, or restore the factory words. */
int kivosim_analog_set_calibration(KivoSim *sim, uint32_t address, uint16_t word);
int kivosim_analog_get_calibration(KivoSim *sim, uint32_t address, uint16_t *word);
int kivosim_analog_factory_calibration(KivoSim *sim);

/* ---- Counter module ---- */

/* A counter/frequency module 6472 (identification byte 0x61) in the slot, its
 * EEPROM erased (every word 0xFFFF) and write-disabled. */
int kivosim_insert_counter(KivoSim *sim);
/* A pulse source on channel 0..7: hz pulses a second from now on, the first one
 * period from now; 0 stops it. Each pulse is one counting edge. */
int kivosim_counter_set_frequency(KivoSim *sim, int channel, double hz);
/* Gives channel 0..7 this many pulses at once. */
int kivosim_counter_pulses(KivoSim *sim, int channel, uint32_t pulses);
/* Static levels of the eight inputs before the XOR register, bit n channel n;
 * a line that goes from 1 to 0 behind the XOR register is one counting edge. */
int kivosim_counter_set_inputs(KivoSim *sim, uint8_t levels);
/* Present value of the down-counter of channel 0..7. */
int kivosim_counter_value(KivoSim *sim, int channel, uint16_t *value);
/* The write-only registers as the module holds them (any pointer may be NULL). */
int kivosim_counter_registers(KivoSim *sim, uint8_t *xor_register, uint8_t *pair,
                              uint8_t *option_low, uint8_t *option_high);
/* Word 0..63 of the module's EEPROM, read or preset without the serial lines. */
int kivosim_counter_eeprom_read(KivoSim *sim, int address, uint16_t *word);
int kivosim_counter_eeprom_preset(KivoSim *sim, int address, uint16_t word);
/* Fault: non-zero makes every programming cycle of the EEPROM stay busy. */
int kivosim_counter_eeprom_stay_busy(KivoSim *sim, int stay_busy);

/* ---- Encoder module ---- */

/* Puts an encoder module 6535 into the slot: three axes at position 0, not
 * moving, counters held clear until the library initialises the card, index
 * bits 0. Axes are numbered 1 to 3; the functions below refuse other numbers
 * and refuse when the slot holds another module. */
int kivosim_insert_encoder(KivoSim *sim);
/* Puts the axis at a position (in counts) now; its speed stays. The axis's
 * 16-bit counter counts the jump, as it counts every movement. */
int kivosim_encoder_set_position(KivoSim *sim, int axis, int64_t counts);
/* From now on the axis moves at this many counts per second of virtual time
 * (negative: backwards); 0 stops it. */
int kivosim_encoder_set_speed(KivoSim *sim, int axis, int32_t counts_per_second);
/* Writes the axis's position now into *counts. */
int kivosim_encoder_get_position(const KivoSim *sim, int axis, int64_t *counts);
/* Sets the index bits shown at +8: bit 0 axis 1, bit 1 axis 2, bit 2 axis 3;
 * values above 7 are refused. */
int kivosim_encoder_set_index(KivoSim *sim, unsigned bits);

/* ---- Motion card ---- */

/* A motion control card 6546 in the slot (identification byte 14): a frame
 * receiver that checks every frame, a queue of `queue_capacity` commands
 * (0: the default of 32) whose fill drives the ready and busy bits, and two
 * axes X and Y that carry out the commands in ticks of 1 ms of virtual time.
 * Speeds are pulses per tick; positions are pulses since power-on. */
int kivosim_insert_motion_card(KivoSim *sim, size_t queue_capacity);

enum { KIVOSIM_AXIS_X = 0, KIVOSIM_AXIS_Y = 1 };

typedef struct KivoSimMotionState {
    int64_t x, y;         /* axis positions */
    int moving_x;         /* the moving bits of status byte 2 */
    int moving_y;
    size_t queued;        /* commands waiting in the card's queue */
} KivoSimMotionState;
int kivosim_motion_state(const KivoSim *sim, KivoSimMotionState *state);

/* The recorded path: a point at the end of every tick in which the motion
 * changes (the corners of the straight pieces) and after every burst. */
typedef struct KivoSimMotionPoint {
    uint64_t time_us;
    int64_t x, y;
} KivoSimMotionPoint;
size_t kivosim_motion_path_size(const KivoSim *sim);
/* Copies up to `count` points from index `first` on; returns how many it copied. */
size_t kivosim_motion_path(const KivoSim *sim, size_t first, KivoSimMotionPoint *points,
                           size_t count);
void kivosim_motion_clear_path(KivoSim *sim);
/* Keeps at most this many points; later ones are only counted (path_dropped). */
int kivosim_motion_set_path_capacity(KivoSim *sim, size_t points);

typedef struct KivoSimMotionFrames {
    uint64_t good;           /* checked and queued */
    uint64_t bad;            /* broken, check byte, complement, copies or sequence numbers */
    uint64_t repeated;       /* the last good frame's sequence number again: dropped */
    uint64_t overflowed;     /* good, but the queue was full: dropped */
    uint64_t rejected;       /* queued, but the parameters were out of the card's range */
    uint64_t unpaced_bytes;  /* bytes written while the ready bit was low */
    uint64_t path_dropped;   /* path points beyond the capacity */
} KivoSimMotionFrames;
int kivosim_motion_frames(const KivoSim *sim, KivoSimMotionFrames *frames);

/* The bad, repeated and overflowed frames, oldest first (at most 256 kept). */
typedef enum KivoSimFrameFault {
    KIVOSIM_FRAME_BROKEN = 0,
    KIVOSIM_FRAME_CHECK_BYTE,
    KIVOSIM_FRAME_COMPLEMENT,
    KIVOSIM_FRAME_COPIES_DIFFER,
    KIVOSIM_FRAME_SEQUENCE_MISMATCH,
    KIVOSIM_FRAME_REPEATED,
    KIVOSIM_FRAME_QUEUE_FULL
} KivoSimFrameFault;
typedef struct KivoSimFrameRecord {
    uint64_t time_us;
    int fault;          /* KivoSimFrameFault */
    uint8_t command;
    uint8_t sequence;
} KivoSimFrameRecord;
size_t kivosim_motion_frame_record_count(const KivoSim *sim);
int kivosim_motion_frame_record(const KivoSim *sim, size_t index, KivoSimFrameRecord *record);

/* Limit and origin inputs of an axis (they show in bits 0-2 of its status
 * byte). A limit stops motion in its direction; the origin ends a search. */
enum {
    KIVOSIM_MOTION_LIMIT_PLUS = 0x01,
    KIVOSIM_MOTION_LIMIT_MINUS = 0x02,
    KIVOSIM_MOTION_ORIGIN = 0x04
};
int kivosim_motion_set_inputs(KivoSim *sim, int axis, uint8_t inputs);

/* A slow card: after each byte the ready bit stays low this long (0: at once). */
int kivosim_motion_set_byte_interval_us(KivoSim *sim, uint32_t microseconds);
/* A stalled card: the ready bit stays low for the next `microseconds`. */
int kivosim_motion_stall_us(KivoSim *sim, uint64_t microseconds);

/* ---- Signals and scenarios ---- */

/* Everything a user can set or watch on the simulated hardware has one name
 * ("ai.3", "di.5", "cnt.2.hz", "board.eeprom.3.200", "clock.us"; the list is
 * in docs/signals.md). Only the clock's and the board's signals and those of
 * the module in the slot exist; the list changes when the slot does. Texts
 * are static and stay valid for the life of the program. */
typedef struct KivoSimSignal {
    const char *name;         /* "ai.3" */
    const char *type;         /* "bool", "int" or "float" */
    const char *unit;         /* "V", "mA", "Hz", "counts", "" */
    double minimum, maximum;
    int read_only;
    const char *description;
} KivoSimSignal;
size_t kivosim_signal_count(const KivoSim *sim);   /* the board's and the slot module's signals */
int kivosim_signal_at(const KivoSim *sim, size_t index, KivoSimSignal *signal);
int kivosim_signal_get(KivoSim *sim, const char *name, double *value);
/* The value of signal `index` in kivosim_signal_at's order: for a reader that
 * goes through the whole list (no name to look up). 0 past its end. */
int kivosim_signal_get_at(KivoSim *sim, size_t index, double *value);
int kivosim_signal_set(KivoSim *sim, const char *name, double value); /* 0: refused */
/* Whether kivosim_signal_set would take this value now, without setting it
 * (1: it would; 0: refused, with the reason in kivosim_last_error). */
int kivosim_signal_check(KivoSim *sim, const char *name, double value);
/* Why the last call that refused was refused, for every call of this API that
 * answers 0 for a refusal: a signal ("ai.3: 12.5 is outside -10..10 V", "do.7
 * is read only", "no signal named ..."), a scenario (file, line and reason), a
 * model's call on a slot that holds another ("this call is for the 6535; the
 * slot holds the 6253A"), an index outside its range ("channel 9 is outside
 * 0..7"), a state file or a change that could not be saved (the state file's
 * reason, as kivosim_state_error gives it). "" after a success. Valid until the
 * next call on the same simulator; "no simulator" for a NULL handle. */
const char *kivosim_last_error(const KivoSim *sim);
/* Loads a scenario file (TOML): the module in the slot, the state file, start
 * values of signals and timed changes in virtual time. A file with any fault is
 * refused whole (0, nothing applied) and kivosim_last_error gives the file,
 * line and reason. */
int kivosim_load_scenario(KivoSim *sim, const char *path);

#ifdef __cplusplus
}
#endif

#endif
