// Checks of option values, so that a bad value is refused with a message
// that quotes it ("--frames: 'abc' is not a whole number") and the usage
// exit status.
#ifndef TAVO_CLI_VALUES_H
#define TAVO_CLI_VALUES_H

#include <CLI/CLI.hpp>
#include <string>

namespace tavo::cli {

// Digits only: 0, 1, 2, ... up to 2^31 - 1 (the library counts frames in 32 bits).
const CLI::Validator& wholeNumber();
// A finite decimal number: no inf, no nan.
const CLI::Validator& finiteNumber();
const CLI::Validator& nonNegativeNumber();
const CLI::Validator& positiveNumber();

// The finite number that text holds entirely, or false.
bool parseFinite(const std::string& text, double& value);

}  // namespace tavo::cli

#endif
