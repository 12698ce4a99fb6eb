/* KivoSDK: every exported function of the hardware access library. */
#ifndef KIVOSDK_H
#define KIVOSDK_H

#include "kivo_platform.h"
#include "kivo_board.h"
#include "kivo_analog.h"
#include "kivo_counter.h"
#include "kivo_encoder.h"
#include "kivo_motion.h"

#endif
