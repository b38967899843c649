/*
 * Switches the process-wide C locale to one with a decimal comma, trying installed names first;
 * the constructor reports no failure, so callers must ask active().
 */
#include "support/locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace tavo::test {
namespace {

bool setCommaLocale(const char* name) {
    return std::setlocale(LC_ALL, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

}  // namespace

CommaDecimalLocale::CommaDecimalLocale() {
#ifdef _WIN32
    const char* const installed[] = {"German_Germany.1252", "German"};
#else
    const char* const installed[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
#endif
    for (const char* name : installed) {
        if (setCommaLocale(name)) return;
    }
#ifndef _WIN32
    generated_ = std::make_unique<TempDir>();
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + generated_->file("de_DE.UTF-8") + "' >/dev/null 2>&1";
    // LOCPATH must be set before the setlocale call, which searches that directory for the
    // generated locale.
    if (std::system(command.c_str()) == 0 && setenv("LOCPATH", generated_->str().c_str(), 1) == 0) {
        setCommaLocale("de_DE.UTF-8");
    }
#endif
}

CommaDecimalLocale::~CommaDecimalLocale() {
    std::setlocale(LC_ALL, "C");
#ifndef _WIN32
    // This runs before generated_ is destroyed, so LOCPATH never names a directory already removed
    // by this object.
    if (generated_) unsetenv("LOCPATH");
#endif
}

bool CommaDecimalLocale::active() const { return std::strcmp(std::localeconv()->decimal_point, ",") == 0; }

}  // namespace tavo::test
