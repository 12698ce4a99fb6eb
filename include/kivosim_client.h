/*
 * The client side of a served simulated controller (kivo serve): connects to
 * its Unix-domain socket or TCP port and gives a platform table whose every call is served
 * there, and the signals of the simulated hardware by name. For programs that
 * drive a shared simulator, for bindings, and for libkivosim_connect.so.
 *
 * One client is one connection; its calls may come from several threads and
 * are sent one at a time. Functions that return int give 1 on success, 0 when
 * refused; kivosim_client_last_error says why.
 */
#ifndef KIVOSIM_CLIENT_H
#define KIVOSIM_CLIENT_H

#include <stddef.h>

#include "kivo_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivoSimClient KivoSimClient;

/* Connects to the server at socket_path: a Unix-domain socket's path, or
 * tcp://HOST:PORT (tcp://[IPV6]:PORT); over TCP the token in the environment
 * variable KIVO_SIM_TOKEN is given when that is set. NULL when it cannot or the
 * server refuses; the reason is written into error (at most error_size bytes
 * with the terminator) when error is not NULL. */
KivoSimClient *kivosim_client_open(const char *socket_path, char *error, size_t error_size);
/* Closes the connection; the platform table of this client must no longer be in use. */
void kivosim_client_close(KivoSimClient *client);

/* Fills *platform with a table whose calls go to the server (context = client). */
void kivosim_client_get_platform(KivoSimClient *client, KivoPlatform *platform);

/* When the server goes away during a platform call, the call is refused (as
 * an absent platform service is) and this function, when set, is called once
 * with the reason. libkivosim_connect.so ends the program there. */
void kivosim_client_on_lost(KivoSimClient *client, void (*lost)(void *context, const char *reason),
                            void *context);

/* Signals by name, as in kivosim.h ("ai.3", "board.eeprom.3.200"). */
int kivosim_client_signal_get(KivoSimClient *client, const char *name, double *value);
int kivosim_client_signal_set(KivoSimClient *client, const char *name, double value);
/* Why the last call of this client was refused; "" after a success. Valid
 * until the next call of this client on the same thread. */
const char *kivosim_client_last_error(const KivoSimClient *client);

#ifdef __cplusplus
}
#endif

#endif
