/* Waits three times for 20 ms by polling the tick count alone, as timeouts
   and pacing loops of controller programs do, and says how many reads each
   wait took. */
#include <stdint.h>
#include <stdio.h>

#include "KivoSDK.h"

int main(void) {
    for (int wait = 1; wait <= 3; ++wait) {
        const uint32_t start = GetTimeTicks();
        uint32_t reads = 1;
        uint32_t now = start;
        while (now - start < 20) {  /* modulo 2^32: a wrap of the counter does no harm */
            now = GetTimeTicks();
            ++reads;
        }
        printf("wait %d: %u ms after %u tick count reads\n", wait, (unsigned)(now - start), (unsigned)reads);
    }
    return 0;
}
