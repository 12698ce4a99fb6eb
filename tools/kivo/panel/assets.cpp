/*
 * Looks a page file up by exact path, scanning the table in order.
 */
#include "assets.h"

namespace kivo::panel {

const Asset *findAsset(std::string_view path) {
    for (size_t i = 0; i < kAssetCount; ++i)
        if (path == kAssets[i].path) return &kAssets[i];
    return nullptr;
}

}  // namespace kivo::panel
