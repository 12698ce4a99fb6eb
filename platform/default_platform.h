// The built-in platform: on Windows the operating system's own calls
// (windows/), elsewhere a desktop without the controller's platform layer.
#pragma once

#include "kivo_platform.h"

namespace kivo {

// The default entries; on a desktop debugPrint is set only when KIVO_DEBUG is in
// the environment.
KivoPlatform defaultPlatform();

}  // namespace kivo
