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

/* ---- Digital I/O module ---- */

/* ---- Analog modules ---- */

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

/* ---- Motion card ---- */

#ifdef __cplusplus
}
#endif

#endif
