// The built-in platform of a desktop without the controller's platform layer.
#pragma once

#include "kivo_platform.h"

namespace kivo {

// The default entries; debugPrint is set only when KIVO_DEBUG is in the environment.
KivoPlatform defaultPlatform();

}  // namespace kivo
