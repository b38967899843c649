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

struct Server::Parts {
    Service& service;
    httplib::Server http;
    std::string origin, local;  // the Host of requests to this server
};

Server::Server(Service& service) : parts_(new Parts{service, {}, {}, {}}) {
    httplib::Server& http = parts_->http;
    // A few workers; the library is used by one at a time (Service::get).
    http.new_task_queue = [] { return new httplib::ThreadPool(4); };
    http.set_payload_max_length(1024);
    http.set_read_timeout(5);
    http.set_write_timeout(5);
    http.set_keep_alive_timeout(5);
    http.set_keep_alive_max_count(100);
    // A reply goes out as its head and then its body: without this the body
    // would wait for the client's delayed acknowledgement (some 40 ms).
    http.set_tcp_nodelay(true);
    // The port is this server's alone: address reuse for a quick restart,
    // but not the port sharing that would let a second server take turns
    // with it (and a port in use would go unnoticed).
    http.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    Parts* parts = parts_.get();
    // Only requests addressed to this server by its own name: a page of
    // another site that got its name resolved to 127.0.0.1 sends its own
    // Host and is refused, so it cannot read the records.
    http.set_pre_routing_handler([parts](const httplib::Request& request, httplib::Response& response) {
        std::string host = lower(request.get_header_value("Host"));
        if (host != parts->origin && host != parts->local) {
            response.status = 403;
            response.set_content("{\"error\":\"this server answers requests for " + parts->origin + " only\"}",
                                 "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method != "GET" && request.method != "HEAD") {
            response.status = 405;
            response.set_content("{\"error\":\"only GET and HEAD\"}", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.Get(".*", [parts](const httplib::Request& request, httplib::Response& response) {
        Reply reply = parts->service.get(request.target, request.path, request.params);
        response.status = reply.status;
        response.set_content(reply.body, reply.type.c_str());
    });
    http.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    });
}

Server::~Server() = default;

int Server::bind(int port) {
    httplib::Server& http = parts_->http;
    int bound = port == 0 ? http.bind_to_any_port("127.0.0.1") : (http.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        throw Error(format("127.0.0.1:%d: cannot listen (is the port in use?); choose another with --port", port));
    }
    parts_->origin = format("127.0.0.1:%d", bound);
    parts_->local = format("localhost:%d", bound);
    return bound;
}

bool Server::run() { return parts_->http.listen_after_bind(); }

void Server::stop() { parts_->http.stop(); }

void serve(const std::string& directory, int port) {
    Service service(directory);
    Server server(service);
    int bound = server.bind(port);
    std::printf("tavo view: serving the records in %s at http://127.0.0.1:%d/ (Ctrl-C stops)\n", directory.c_str(), bound);
    std::fflush(stdout);
    // Runs until the program is interrupted (SIGINT, SIGTERM, SIGHUP end it
    // with 128 + the signal's number; there is nothing to clean up).
    server.run();
    throw Error(format("127.0.0.1:%d: the server stopped accepting connections", bound));
}

}  // namespace tavo::cli::view
