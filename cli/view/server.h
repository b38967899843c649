// tavo view's HTTP server: the viewer's service on 127.0.0.1 only.
#ifndef TAVO_CLI_VIEW_SERVER_H
#define TAVO_CLI_VIEW_SERVER_H

#include <string>

namespace tavo::cli::view {

// Serves the records under directory at http://127.0.0.1:port/ (port 0:
// any free port), after printing the address, until the program is
// interrupted. Throws Error when the directory or the port cannot be used.
[[noreturn]] void serve(const std::string& directory, int port);

}  // namespace tavo::cli::view

#endif
