/*
 * Wire format of the platform request channel, for platform layers that give the
 * requests their effect. Every request uses the I/O control code KIVO_IOCTL_CODE.
 *
 * Record form: `in` points at a PlatformRequest (inSize 20), `out` at a zeroed
 * PlatformReply (outSize 12), `returned` is NULL.
 * Cell form: no record; `returned` points at a 32-bit command cell holding the
 * command number, which the platform may overwrite with a result. inSize carries
 * a 32-bit parameter; in, out and outSize carry what the command defines.
 */
#ifndef KIVO_PROTOCOL_H
#define KIVO_PROTOCOL_H

#include <stdint.h>

#include "kivo_export.h"

KIVO_EXTERN_C_BEGIN

#define KIVO_IOCTL_CODE 0x01010144u
#define KIVO_ROOT_LOCAL_MACHINE ((uintptr_t)0x80000002u) /* HKEY_LOCAL_MACHINE */

/* Five little-endian 32-bit words. */
typedef struct PlatformRequest {
    uint32_t command;   /* command number */
    uint32_t slot;      /* slot number of the digital I/O commands, else 0 */
    uint32_t byteValue; /* 8-bit value in bits 0 to 7 */
    uint32_t wordValue; /* 16-bit value or first parameter */
    uint32_t longValue; /* 32-bit value, or the port address of a byte request */
} PlatformRequest;

/* Three 32-bit words. */
typedef struct PlatformReply {
    uint32_t byteResult; /* byte read, bits 0 to 7 */
    uint32_t reserved;   /* not read by the library */
    uint32_t longResult; /* 32-bit result */
} PlatformReply;

enum KivoCommand {
    KIVO_CMD_SERIAL_NUMBER = 0x0D,      /* cell */
    KIVO_CMD_DIO_READ_BACK = 0x0F,      /* record: longResult = recorded output */
    KIVO_CMD_DIO_RECORD = 0x10,         /* record: longValue = output */
    KIVO_CMD_LED16 = 0x11,              /* record: wordValue = pattern */
    KIVO_CMD_LED32 = 0x12,              /* record: longValue = pattern */
    KIVO_CMD_AUTO_SCAN = 0x13,          /* record: byteValue, wordValue, longValue */
    KIVO_CMD_PROGRAM_MAC = 0x14,        /* cell */
    KIVO_CMD_READ_MAC = 0x15,           /* cell */
    KIVO_CMD_READ_EEP = 0x16,           /* cell */
    KIVO_CMD_WRITE_EEP = 0x17,          /* cell */
    KIVO_CMD_FLASH_SIZE_IMG = 0x18,     /* cell */
    KIVO_CMD_FLASH_WRITE_IMG = 0x19,    /* cell */
    KIVO_CMD_FLASH_ERASE_IMG = 0x1A,    /* cell */
    KIVO_CMD_ENABLE_WDT = 0x1B,         /* cell */
    KIVO_CMD_DISABLE_WDT = 0x1C,        /* cell */
    KIVO_CMD_WDT_RESET = 0x1D,          /* cell */
    KIVO_CMD_ENABLE_OS_WDT = 0x1E,      /* cell */
    KIVO_CMD_DISABLE_OS_WDT = 0x1F,     /* cell */
    KIVO_CMD_WDT_SW_EVENT = 0x20,       /* cell */
    KIVO_CMD_CLEAR_WDT_SW_EVENT = 0x21, /* cell */
    KIVO_CMD_WDT_TIMEOUT_TYPE = 0x22,   /* cell */
    KIVO_CMD_FLASH_ERASE_REG = 0x23,    /* cell */
    KIVO_CMD_KERNEL_VERSION = 0x24,     /* cell */
    KIVO_CMD_FLASH_WRITE_REG = 0x25,    /* cell */
    KIVO_CMD_WRITE_BYTE_IMG = 0x26,     /* cell */
    KIVO_CMD_READ_BYTE_IMG = 0x27,      /* cell */
    KIVO_CMD_IO_READ_BYTE = 0x65,       /* record: longValue = port address */
    KIVO_CMD_IO_WRITE_BYTE = 0x66       /* record: byteValue = value, longValue = port address */
};

/* Argument of the follow-up call made after every port and scan request. */
#define KIVO_AFTER_REQUEST_ARGUMENT 4u

KIVO_EXTERN_C_END

#endif
