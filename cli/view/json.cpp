/*
 * Builds the viewer's error body as a JSON object with one field.
 */
#include "json.h"

namespace tavo::cli::view {

std::string errorJson(const std::string& message) {
    Json json;
    json.beginObject().field("error", message).endObject();
    return json.text();
}

}  // namespace tavo::cli::view
