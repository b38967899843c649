#include "server.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "../output.h"
#include "../record.h"
#include "service.h"

namespace tavo::cli::view {

namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What every client gets at most: connections are served by a few threads
// that wait on all sockets at once, so idle or slow clients hold a socket
// and a bounded buffer each, never a thread.
constexpr unsigned kThreads = 4;
constexpr unsigned kMaxConnections = 512;
// A request's line and headers together (more is refused with 431 and the
// connection closed): what a browser sends is a few hundred bytes.
constexpr std::size_t kConnectionMemory = 32 * 1024;
// Seconds without a byte either way before a connection is closed: a short
// keep-alive, and a short wait on a client that stops sending.
constexpr unsigned kIdleSeconds = 5;
// A whole request's line and headers must arrive within this, counted from
// the connection's start or the end of its previous reply: a client that
// trickles a byte now and then is cut off, not waited on.
constexpr auto kHeaderDeadline = std::chrono::seconds(10);

}  // namespace

struct Server::Parts {
    explicit Parts(Service& s) : service(s) {}

    Service& service;
    MHD_Daemon* daemon = nullptr;
    std::string origin, local;  // the Host of requests to this server

    // Connections whose request headers have not all come, with the socket
    // and when the wait began; the watchdog shuts down those past the
    // deadline. A connection leaves the map before its socket is closed.
    struct Waiting {
        int socket;
        Clock::time_point since;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::map<MHD_Connection*, Waiting> waiting;
    bool stopping = false;
    std::thread watchdog;

    void watch() {
        std::unique_lock<std::mutex> hold(lock);
        while (!stopping) {
            changed.wait_for(hold, std::chrono::milliseconds(250));
            Clock::time_point now = Clock::now();
            for (auto& [connection, w] : waiting) {
                // The server's own thread sees the end of the stream and
                // closes the connection.
                if (now - w.since > kHeaderDeadline) ::shutdown(w.socket, SHUT_RDWR);
            }
        }
    }

    void wait(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info == nullptr) return;
        std::lock_guard<std::mutex> hold(lock);
        waiting[connection] = {info->connect_fd, Clock::now()};
    }

    void arrived(MHD_Connection* connection) {
        std::lock_guard<std::mutex> hold(lock);
        waiting.erase(connection);
    }
};

namespace {

// The request target as it came, kept from the request line to its end.
void* requestStarted(void*, const char* uri, MHD_Connection*) {
    return new std::string(uri);
}

void requestCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode how) {
    delete static_cast<std::string*>(*context);
    *context = nullptr;
    // The reply went out and the connection stays: the next request's
    // headers are waited on from now.
    if (how == MHD_REQUEST_TERMINATED_COMPLETED_OK) static_cast<Server::Parts*>(cls)->wait(connection);
}

void connectionNotified(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode how) {
    auto* parts = static_cast<Server::Parts*>(cls);
    if (how == MHD_CONNECTION_NOTIFY_STARTED) {
        parts->wait(connection);
    } else {
        parts->arrived(connection);
    }
}

MHD_Result addParam(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<Params*>(cls)->emplace(key, value == nullptr ? "" : value);
    return MHD_YES;
}

MHD_Result queue(MHD_Connection* connection, int status, const std::string& type, std::string&& body) {
    auto* owned = new std::string(std::move(body));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        owned->size(), owned->data(), [](void* text) { delete static_cast<std::string*>(text); }, owned);
    if (response == nullptr) {
        delete owned;
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", type.c_str());
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t* uploadSize, void** context) {
    auto* parts = static_cast<Server::Parts*>(cls);
    parts->arrived(connection);
    // A body is never asked for; one that comes is left unread, and the
    // connection is closed after the reply.
    (void)uploadSize;
    const char* hostHeader = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
    std::string host = lower(hostHeader == nullptr ? "" : hostHeader);
    // Only requests addressed to this server by its own name: a page of
    // another site that got its name resolved to 127.0.0.1 sends its own
    // Host and is refused, so it cannot read the records.
    if (host != parts->origin && host != parts->local) {
        return queue(connection, 403, "application/json",
                     "{\"error\":\"this server answers requests for " + parts->origin + " only\"}");
    }
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        return queue(connection, 405, "application/json", "{\"error\":\"only GET and HEAD\"}");
    }
    const std::string* target = static_cast<const std::string*>(*context);
    Params params;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, addParam, &params);
    Reply reply = parts->service.get(target == nullptr ? url : *target, url, params);
    return queue(connection, reply.status, reply.type, std::move(reply.body));
}

}  // namespace

Server::Server(Service& service) : parts_(new Parts(service)) {}

Server::~Server() {
    stop();
    if (parts_->daemon != nullptr) MHD_stop_daemon(parts_->daemon);
    if (parts_->watchdog.joinable()) parts_->watchdog.join();
}

int Server::bind(int port) {
    Parts* parts = parts_.get();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is this server's alone: address reuse for a quick restart
    // (the library's default), not the port sharing that would let a second
    // server take turns with it.
    parts->daemon = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD, 0, nullptr, nullptr, answer, parts,
        MHD_OPTION_SOCK_ADDR, &address,
        MHD_OPTION_THREAD_POOL_SIZE, kThreads,
        MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
        MHD_OPTION_URI_LOG_CALLBACK, requestStarted, parts,
        MHD_OPTION_NOTIFY_COMPLETED, requestCompleted, parts,
        MHD_OPTION_NOTIFY_CONNECTION, connectionNotified, parts,
        MHD_OPTION_END);
    const MHD_DaemonInfo* info = parts->daemon == nullptr ? nullptr : MHD_get_daemon_info(parts->daemon, MHD_DAEMON_INFO_BIND_PORT);
    if (info == nullptr || info->port == 0) {
        if (parts->daemon != nullptr) MHD_stop_daemon(parts->daemon);
        parts->daemon = nullptr;
        throw Error(format("127.0.0.1:%d: cannot listen (is the port in use?); choose another with --port", port));
    }
    int bound = info->port;
    parts->origin = format("127.0.0.1:%d", bound);
    parts->local = format("localhost:%d", bound);
    parts->watchdog = std::thread([parts] { parts->watch(); });
    return bound;
}

bool Server::run() {
    std::unique_lock<std::mutex> hold(parts_->lock);
    if (parts_->daemon == nullptr) return false;
    parts_->changed.wait(hold, [this] { return parts_->stopping; });
    return true;
}

void Server::stop() {
    std::lock_guard<std::mutex> hold(parts_->lock);
    parts_->stopping = true;
    parts_->changed.notify_all();
}

void serve(const std::string& directory, int port) {
    Service service(directory);
    Server server(service);
    int bound = server.bind(port);
    std::printf("tavo view: serving the records in %s at http://127.0.0.1:%d/ (Ctrl-C stops)\n", directory.c_str(), bound);
    std::fflush(stdout);
    // Runs until the program is interrupted (SIGINT, SIGTERM, SIGHUP end it
    // with 128 + the signal's number; there is nothing to clean up).
    server.run();
    throw Error(format("127.0.0.1:%d: the server stopped serving", bound));
}

}  // namespace tavo::cli::view
