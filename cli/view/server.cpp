#include "server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdio>

#include "../output.h"
#include "../record.h"
#include "service.h"

namespace tavo::cli::view {

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void serve(const std::string& directory, int port) {
    Service service(directory);
    httplib::Server server;
    // A few workers; the library is used by one at a time (Service::get).
    server.new_task_queue = [] { return new httplib::ThreadPool(4); };
    server.set_payload_max_length(1024);
    server.set_read_timeout(5);
    server.set_write_timeout(5);
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(100);
    // The port is this server's alone: address reuse for a quick restart,
    // but not the port sharing that would let a second server take turns
    // with it (and a port in use would go unnoticed).
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        throw Error(format("127.0.0.1:%d: cannot listen (is the port in use?); choose another with --port", port));
    }
    const std::string origin = format("127.0.0.1:%d", bound);
    const std::string local = format("localhost:%d", bound);

    // Only requests addressed to this server by its own name: a page of
    // another site that got its name resolved to 127.0.0.1 sends its own
    // Host and is refused, so it cannot read the records.
    server.set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
        std::string host = lower(request.get_header_value("Host"));
        if (host != origin && host != local) {
            response.status = 403;
            response.set_content("{\"error\":\"this server answers requests for " + origin + " only\"}", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method != "GET" && request.method != "HEAD") {
            response.status = 405;
            response.set_content("{\"error\":\"only GET and HEAD\"}", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        Reply reply = service.get(request.target, request.path, request.params);
        response.status = reply.status;
        response.set_content(reply.body, reply.type.c_str());
    });
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    });

    std::printf("tavo view: serving the records in %s at http://%s/ (Ctrl-C stops)\n", directory.c_str(), origin.c_str());
    std::fflush(stdout);
    // Runs until the program is interrupted (SIGINT, SIGTERM, SIGHUP end it
    // with 128 + the signal's number; there is nothing to clean up).
    server.listen_after_bind();
    throw Error(origin + ": the server stopped accepting connections");
}

}  // namespace tavo::cli::view
