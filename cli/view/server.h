// tavo view's HTTP server: the viewer's service on 127.0.0.1 only.
#ifndef TAVO_CLI_VIEW_SERVER_H
#define TAVO_CLI_VIEW_SERVER_H

#include <memory>
#include <string>

namespace tavo::cli::view {

class Service;

// The service over HTTP, with the limits and checks that every request
// meets.
class Server {
public:
    explicit Server(Service& service);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1:port (0: any free port); returns the port. Throws
    // Error when the port cannot be used.
    int bind(int port);
    // Serves until stop(); returns false when it could not accept connections.
    bool run();
    void stop();

    struct Parts;  // the server library's callbacks reach it

private:
    std::unique_ptr<Parts> parts_;
};

// Serves the records under directory at http://127.0.0.1:port/, after
// printing the address, until the program is interrupted. Throws Error when
// the directory or the port cannot be used.
[[noreturn]] void serve(const std::string& directory, int port);

}  // namespace tavo::cli::view

#endif
