/* KivoSDK: every exported function of the hardware access library. */
#ifndef KIVOSDK_H
#define KIVOSDK_H

#include "kivo_platform.h"
#include "kivo_board.h"

#endif
