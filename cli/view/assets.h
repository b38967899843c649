// The page's files, built into the program from cli/view/page/ so that
// `tavo view` needs nothing beside itself.
#ifndef TAVO_CLI_VIEW_ASSETS_H
#define TAVO_CLI_VIEW_ASSETS_H

#include <cstddef>
#include <string>

namespace tavo::cli::view {

struct Asset {
    const char* path;  // "/view.js"
    const char* type;  // its content type
    const unsigned char* data;
    std::size_t size;
};

// The file served at path, or null.
const Asset* findAsset(const std::string& path);

}  // namespace tavo::cli::view

#endif
