/*
 * A program written for the controller itself: it uses only the library, no
 * simulator. On a desktop it runs on a served simulated controller, where a
 * scenario can drive the input:
 *   kivo run --scenario ramp.toml -- example_controller_analog
 * Reads analog input 0 on the 10 V range ten times, 5 ms apart.
 */
#include <stdio.h>

#include "KivoSDK.h"

int main(void) {
    int i;
    uint32_t start;

    Init_6253A(1);
    Set_6253A_Channel_Gain_Mode(1, 0, 0, 0);
    for (i = 0; i < 10; ++i) {
        /* The controller's millisecond ticks pace the readings; the module's
         * identification port is read while waiting. */
        start = GetTimeTicks();
        printf("input 0: %.3f V\n", Get_AD_FValue(0));
        while (GetTimeTicks() - start < 5) IoReadByte(GetSlotAddr(1));
    }
    return 0;
}
