// The host's one JSON writer, for `--json` and the viewer's replies. Numbers
// are written in their shortest form that reads back as the same double, so
// a script, a browser or a test gets exactly the values that the library
// delivered. Strings are taken as UTF-8; a byte that begins no well-formed
// sequence is written as U+FFFD.
#ifndef TAVO_CLI_JSON_H
#define TAVO_CLI_JSON_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavo::cli {

class JsonWriter {
public:
    // Text built in memory, read with text().
    JsonWriter() = default;
    // Text streamed to out as it grows, with a line end after the outermost value.
    explicit JsonWriter(std::FILE* out) : out_(out) {}
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(const std::string& name);
    JsonWriter& value(const std::string& text);
    JsonWriter& value(const char* text) { return value(std::string(text)); }
    JsonWriter& value(double number);  // a non-finite number is written as null
    JsonWriter& value(int64_t number);
    JsonWriter& value(int number) { return value(static_cast<int64_t>(number)); }
    JsonWriter& value(bool flag);
    JsonWriter& null();
    // key(name) then the numbers as an array.
    JsonWriter& field(const std::string& name, const std::vector<double>& numbers);
    // key(name) then value(v).
    template <typename T>
    JsonWriter& field(const std::string& name, const T& v) {
        key(name);
        return value(v);
    }

    // What is not streamed yet; all of it for a writer in memory.
    const std::string& text() const { return text_; }

private:
    void separate();
    void opened(char bracket);
    void closed(char bracket);
    void flushIfLarge();
    std::string text_;
    std::FILE* out_ = nullptr;
    bool needComma_ = false;
    int depth_ = 0;
};

}  // namespace tavo::cli

#endif
