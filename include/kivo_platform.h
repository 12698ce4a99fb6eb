/*
 * The platform table: every call of the library into the operating system goes
 * through these entries. A platform layer (the built-in default, the simulated
 * controller, a test) fills the table and installs it with KivoSetPlatform.
 */
#ifndef KIVO_PLATFORM_H
#define KIVO_PLATFORM_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "kivo_export.h"

KIVO_EXTERN_C_BEGIN

typedef struct KivoPlatform {
    void *context;                          /* passed back to every entry */
    int  (*ioControl)(void *context, uint32_t code, void *in, uint32_t inSize,
                      void *out, uint32_t outSize, uint32_t *returned);   /* non-zero: accepted */
    void (*afterRequest)(void *context, uint32_t argument);   /* the follow-up call, argument 4 */
    void (*sleep)(void *context, uint32_t milliseconds);
    uint32_t (*tickCount)(void *context);
    void (*debugPrint)(void *context, const char16_t *line);  /* one formatted line */
    long (*regOpenKey)(void *context, uintptr_t root, const char16_t *subKey,
                       uint32_t options, uint32_t access, uintptr_t *key); /* 0: success */
    long (*regQueryValue)(void *context, uintptr_t key, const char16_t *name,
                          uint32_t *type, uint8_t *data, uint32_t *size);  /* 0: success */
    long (*regCloseKey)(void *context, uintptr_t key);
    int  (*messageBox)(void *context, const char16_t *text, const char16_t *caption,
                       uint32_t style);
} KivoPlatform;

/* The table is copied; NULL restores the built-in default. A NULL entry means
 * the default for that entry. Install the platform before other threads use
 * the library: the copy is not synchronised with running calls. */
KIVO_API void KivoSetPlatform(const KivoPlatform *platform);

KIVO_EXTERN_C_END

#endif
