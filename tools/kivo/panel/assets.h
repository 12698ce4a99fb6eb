// The panel page's files, embedded into the tool when it is built.
#pragma once

#include <cstddef>
#include <string_view>

namespace kivo::panel {

struct Asset {
    const char *path;         // as requested: "/", "/panel.js"
    const char *contentType;
    const unsigned char *data;
    size_t size;
};

extern const Asset kAssets[];
extern const size_t kAssetCount;

// The file served at `path`, or nullptr.
const Asset *findAsset(std::string_view path);

}  // namespace kivo::panel
