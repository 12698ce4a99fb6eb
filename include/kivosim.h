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

/* ---- Virtual time ---- */

uint64_t kivosim_now_us(const KivoSim *sim);
void kivosim_advance_us(KivoSim *sim, uint64_t microseconds);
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
} KivoSimEvent;

/* Recording is on when a simulator is created. */
void kivosim_trace_enable(KivoSim *sim, int enabled);
/* Keeps at most this many newest events. */
void kivosim_trace_set_capacity(KivoSim *sim, size_t events);
size_t kivosim_trace_size(const KivoSim *sim);
/* Event `index` of the kept ones, 0 the oldest; 0 when out of range. */
int kivosim_trace_event(const KivoSim *sim, size_t index, KivoSimEvent *event);
void kivosim_trace_clear(KivoSim *sim);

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
 * and saves it after every change, replacing it atomically. A truncated or
 * damaged file is refused: 0, nothing loaded, the file left as it is, and
 * kivosim_state_error says why (text valid until the next state call). */
int kivosim_set_state_file(KivoSim *sim, const char *path);
const char *kivosim_state_error(const KivoSim *sim);

/* ---- Digital I/O module ---- */

/* A digital module (identification byte 6) with 32 outputs and 32 inputs. */
int kivosim_insert_digital(KivoSim *sim);
/* Bit n set: input n is active (its port bit reads 0). 0 without a digital module. */
int kivosim_set_digital_inputs(KivoSim *sim, uint32_t active);
/* Bit n set: output n is on. */
int kivosim_digital_outputs(const KivoSim *sim, uint32_t *outputs);

/* ---- Analog modules ---- */

/* ---- Counter module ---- */

/* ---- Encoder module ---- */

/* ---- Motion card ---- */

#ifdef __cplusplus
}
#endif

#endif
