/* Reads analog input 0 on the 10 V range COUNT times and writes each reading
   that differs from the one before into OUT, with the read's number (1 the
   first). With --extra it first makes one more read, of the module's
   identification port; with --extra-input, one more analog read before the
   first. A run on a recorded world shows the same lines at the same reads. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "KivoSDK.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: analog_reads COUNT OUT [--extra]\n");
        return 2;
    }
    const long count = atol(argv[1]);
    FILE *out = fopen(argv[2], "w");
    if (out == NULL) return 2;
    if (argc > 3 && strcmp(argv[3], "--extra") == 0) (void)IoReadByte(GetSlotAddr(1));
    Init_6253A(1);
    Set_6253A_Channel_Gain_Mode(1, 0, 0, 0);
    if (argc > 3 && strcmp(argv[3], "--extra-input") == 0) (void)Get_AD_FValue(0);
    float last = -1000.0f;
    for (long i = 1; i <= count; ++i) {
        const float value = Get_AD_FValue(0);
        if (value != last) fprintf(out, "read %ld: %.6f V\n", i, value);
        last = value;
    }
    return fclose(out) == 0 ? 0 : 2;
}
