// JSON text built in memory for the viewer's replies, by the host's one
// JSON writer (exact numbers: see ../json.h).
#ifndef TAVO_CLI_VIEW_JSON_H
#define TAVO_CLI_VIEW_JSON_H

#include <string>

#include "../json.h"

namespace tavo::cli::view {

using Json = cli::JsonWriter;

// {"error": message}, the body of every refusal.
std::string errorJson(const std::string& message);

}  // namespace tavo::cli::view

#endif
