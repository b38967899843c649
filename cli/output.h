// Output for people (aligned tables) and for scripts (JSON).
#ifndef TAVO_CLI_OUTPUT_H
#define TAVO_CLI_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavo::cli {

// Columns padded to their widest cell; numbers (cells that start with a
// digit, a sign or a dot) are right-aligned.
class Table {
public:
    explicit Table(std::vector<std::string> headings);
    void row(std::vector<std::string> cells);
    void print(std::FILE* out, const std::string& indent = "") const;

private:
    std::vector<std::vector<std::string>> rows_;
};

// A streaming JSON writer: values are written as they come, commas and
// nesting are kept track of.
class JsonWriter {
public:
    explicit JsonWriter(std::FILE* out) : out_(out) {}
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(const std::string& name);
    void value(const std::string& text);
    void value(const char* text) { value(std::string(text)); }
    void value(double number);  // non-finite numbers are written as null
    void value(int64_t number);
    void value(int number) { value(static_cast<int64_t>(number)); }
    void value(bool flag);
    void null();
    // key(name) then the numbers as an array.
    void field(const std::string& name, const std::vector<double>& numbers);
    // key(name) then value(v).
    template <typename T>
    void field(const std::string& name, const T& v) {
        key(name);
        value(v);
    }

private:
    void separate();
    std::FILE* out_;
    std::vector<bool> first_;  // per open container: nothing written in it yet
    bool afterKey_ = false;
};

// printf into a std::string.
std::string format(const char* pattern, ...)
#if defined(__MINGW_PRINTF_FORMAT)
    // MinGW's C++ runtime formats as C99 does, not as the system's msvcrt.
    __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace tavo::cli

#endif
