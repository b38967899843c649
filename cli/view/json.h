// JSON text built in memory for the viewer's replies. Numbers are written
// in their shortest form that reads back as the same double, so a browser
// or a test gets exactly the values that the library delivered.
#ifndef TAVO_CLI_VIEW_JSON_H
#define TAVO_CLI_VIEW_JSON_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::cli::view {

class Json {
public:
    Json& beginObject();
    Json& endObject();
    Json& beginArray();
    Json& endArray();
    Json& key(const char* name);
    Json& value(const std::string& text);  // UTF-8; invalid bytes become U+FFFD
    Json& value(const char* text) { return value(std::string(text)); }
    Json& value(double number);            // a non-finite number is written as null
    Json& value(int64_t number);
    Json& value(int number) { return value(static_cast<int64_t>(number)); }
    Json& value(bool flag);
    Json& null();
    template <typename T>
    Json& field(const char* name, const T& v) {
        key(name);
        return value(v);
    }
    Json& field(const char* name, const std::vector<double>& numbers);

    const std::string& text() const { return text_; }

private:
    void separate();
    std::string text_;
    bool needComma_ = false;
};

// {"error": message}, the body of every refusal.
std::string errorJson(const std::string& message);

}  // namespace tavo::cli::view

#endif
