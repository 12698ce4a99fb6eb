/* Two threads of one program reach the controller at once: one reads the
   module's identification port, the other the tick count, COUNT times each.
   How their requests interleave is up to the scheduler. */
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>

#include "KivoSDK.h"

static long count = 1000;

static void *readPort(void *unused) {
    (void)unused;
    for (long i = 0; i < count; ++i) (void)IoReadByte(GetSlotAddr(1));
    return NULL;
}

static void *readTicks(void *unused) {
    (void)unused;
    for (long i = 0; i < count; ++i) (void)GetTimeTicks();
    return NULL;
}

int main(int argc, char **argv) {
    if (argc > 1) count = atol(argv[1]);
    pthread_t port, ticks;
    if (pthread_create(&port, NULL, readPort, NULL) != 0 || pthread_create(&ticks, NULL, readTicks, NULL) != 0)
        return 2;
    pthread_join(port, NULL);
    pthread_join(ticks, NULL);
    return 0;
}
