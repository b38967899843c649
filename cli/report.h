// How the program reports to its user. An error ends the run with a
// non-zero status: 1 when the job could not be done, 2 when the command
// line is wrong. A warning goes to standard error and the run goes on.
#ifndef TAVO_CLI_REPORT_H
#define TAVO_CLI_REPORT_H

#include <stdexcept>
#include <string>

namespace tavo::cli {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The job could not be done: the message names the file and the problem.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command line is wrong: a bad value, a missing or unknown argument.
class UsageError : public Error {
public:
    using Error::Error;
};

// "tavo: warning: message" on standard error.
void warn(const std::string& message);

// Text quoted for a message: 'abc'.
std::string quote(const std::string& text);

// Standard output passes bytes unchanged (on Windows it would otherwise
// turn each LF into CR LF): for CSV, whose lines end in CR LF, and SVG.
void useBinaryStandardOutput();

// Throws Error when standard output could not be written, so that a long
// listing stops at the first failed write.
void checkStandardOutput();

}  // namespace tavo::cli

#endif
