// Test fixture: the host's C locale set to one with a decimal comma, as a
// host that calls setlocale(LC_ALL, "") in such a locale has it.
#ifndef TAVO_TESTS_SUPPORT_LOCALE_H
#define TAVO_TESTS_SUPPORT_LOCALE_H

#include <memory>
#include <string>

#include "support/files.h"

namespace tavo::test {

// Sets a decimal-comma locale for the lifetime of the object, and the "C"
// locale again after it. Where none is installed on Linux, one is made
// with localedef (from the locales package) in a directory of its own.
class CommaDecimalLocale {
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // True when the locale is set and its decimal point is a comma.
    bool active() const;

private:
    std::unique_ptr<TempDir> generated_;
};

}  // namespace tavo::test

#endif
