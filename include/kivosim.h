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

/* ---- Encoder module ---- */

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

#ifdef __cplusplus
}
#endif

#endif
