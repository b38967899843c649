/*
 * Checks option text through CLI11 validators, which return an empty string for a good value and a
 * message quoting a bad one. The decimal checks differ in the bound and rule given to
 * numberAtLeast, which parses with parseFinite; wholeNumber inspects the digits itself. Each
 * validator is a local static, built at the first call.
 */
#include "values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "report.h"

namespace tavo::cli {

// strtod skips leading space and would turn empty text into 0, so both are refused first. "5x"
// fails because end stops at the x, "1e999" because it overflows to infinity. A refused text may
// still have changed value.
bool parseFinite(const std::string& text, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value);
}

namespace {

CLI::Validator numberAtLeast(double lowest, bool inclusive, const std::string& rule, const std::string& name) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            double value = 0;
            if (!parseFinite(text, value)) return quote(text) + " is not a finite number";
            if (value < lowest || (!inclusive && value == lowest)) return quote(text) + " is not " + rule;
            return std::string();
        },
        name);
}

}  // namespace

const CLI::Validator& wholeNumber() {
    static const CLI::Validator validator(
        [](std::string& text) -> std::string {
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
                return quote(text) + " is not a whole number";
            }
            // Leading zeros are not counted: "00000000012" has 2 digits and passes. For all zeros,
            // min turns npos into the size, giving 0 digits.
            std::size_t digits = text.size() - std::min(text.find_first_not_of('0'), text.size());
            if (digits > 10 || std::strtoll(text.c_str(), nullptr, 10) > INT32_MAX) {
                return quote(text) + " is more than 2147483647";
            }
            return std::string();
        },
        "N");
    return validator;
}

const CLI::Validator& finiteNumber() {
    // No finite number lies below -HUGE_VAL, so the empty rule never reaches a message.
    static const CLI::Validator validator = numberAtLeast(-HUGE_VAL, true, "", "NUMBER");
    return validator;
}

const CLI::Validator& nonNegativeNumber() {
    static const CLI::Validator validator = numberAtLeast(0, true, "0 or more", "NUMBER >= 0");
    return validator;
}

const CLI::Validator& positiveNumber() {
    static const CLI::Validator validator = numberAtLeast(0, false, "more than 0", "NUMBER > 0");
    return validator;
}

}  // namespace tavo::cli
