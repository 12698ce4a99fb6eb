/*
 * Installs a platform of its own (a pretend counter module in slot 1) and uses
 * the port access and identification functions through the plain C interface.
 */
#include <stdio.h>
#include <string.h>

#include "kivo_board.h"
#include "kivo_platform.h"
#include "kivo_protocol.h"

struct Bus {
    uint8_t ports[64];  /* the slot window of slot 1 */
    int requests;
};

static int ioControl(void *context, uint32_t code, void *in, uint32_t inSize, void *out,
                     uint32_t outSize, uint32_t *returned) {
    struct Bus *bus = (struct Bus *)context;
    PlatformRequest request;
    PlatformReply reply;
    uint32_t offset;
    if (code != KIVO_IOCTL_CODE || returned != NULL || inSize != sizeof request ||
        outSize != sizeof reply)
        return 0;
    memcpy(&request, in, sizeof request);
    memcpy(&reply, out, sizeof reply);
    offset = request.longValue - 0xBCA00000u;
    if (request.longValue < 0xBCA00000u || offset >= sizeof bus->ports) return 0;
    bus->requests++;
    if (request.command == KIVO_CMD_IO_READ_BYTE)
        reply.byteResult = bus->ports[offset];
    else if (request.command == KIVO_CMD_IO_WRITE_BYTE)
        bus->ports[offset] = (uint8_t)request.byteValue;
    else
        return 0;
    memcpy(out, &reply, sizeof reply);
    return 1;
}

int main(void) {
    struct Bus bus;
    KivoPlatform platform;
    int type, value;

    memset(&bus, 0, sizeof bus);
    bus.ports[0] = 97; /* identification byte of the counter module */
    memset(&platform, 0, sizeof platform);
    platform.context = &bus;
    platform.ioControl = ioControl;
    KivoSetPlatform(&platform);

    IoWriteByte(GetSlotAddr(1) + 8, 0x1A5);
    value = IoReadByte(GetSlotAddr(1) + 8);
    type = GetModuleType(1);
    printf("port +8 reads 0x%02x, module class 0x%02x, %d requests\n", value, type, bus.requests);

    KivoSetPlatform(NULL);
    return (value == 0xA5 && type == 0x80 && bus.requests == 3) ? 0 : 1;
}
