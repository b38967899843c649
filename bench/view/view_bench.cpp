// tavo view's data endpoint on a 24-hour, two-signal, format-212 record at
// 360 Hz: one request of 1000 pixels for ranges from 1 s to the whole
// record, each repetition at another place in the record, as the page asks
// for them once the record is open (its overview has made the summary):
// over HTTP on a kept-alive connection, with the headers a browser sends
// (Accept-Encoding: gzip, deflate, br). Beside each, a baseline that
// answers the same request with the plainest code: the range's frames read
// through the library (positioned at the whole second before it), reduced
// by a plain loop and written as the same JSON. The first request of a
// record, which makes its summary, is timed as well. Each baseline is
// checked against the endpoint's reply before it is timed.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "inputs.h"
#include "output.h"
#include "view/json.h"
#include "view/reduce.h"
#include "view/server.h"
#include "view/service.h"

namespace {

using namespace tavo;

constexpr int kWidth = 1000;
constexpr int32_t kFrequency = 360;
constexpr double kSeconds = 86400;

const bench::RecordFiles& day() {
    static const bench::RecordFiles files =
        bench::writeRecord("day", {212, 2, kFrequency, static_cast<int64_t>(kSeconds) * kFrequency});
    return files;
}

struct Request {
    std::string target, path;
    cli::view::Params params;
};

Request dataRequest(double from, double to) {
    Request r;
    r.path = "/api/records/day/data";
    std::string f = cli::format("%.17g", from), t = cli::format("%.17g", to);
    r.target = r.path + "?from=" + f + "&to=" + t + "&width=" + std::to_string(kWidth);
    r.params = {{"from", f}, {"to", t}, {"width", std::to_string(kWidth)}};
    return r;
}

cli::view::Reply ask(cli::view::Service& service, const Request& r) {
    cli::view::Reply reply = service.get(r.target, r.path, r.params);
    if (reply.status != 200) throw std::runtime_error("the endpoint refused " + r.target + ": " + reply.body);
    return reply;
}

// One kept-alive connection to the viewer's server, asking as a browser
// does; like a browser, it connects again when the server has closed an
// idle connection.
class Browser {
public:
    explicit Browser(int port) : port_(port) {}
    ~Browser() { disconnect(); }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // The reply's body; throws unless it is 200 and not compressed.
    std::string get(const std::string& target) {
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nConnection: keep-alive\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\n"
                              "Accept-Language: en\r\nUser-Agent: Mozilla/5.0\r\n\r\n";
        if (socket_ < 0 || !send(request) || !fill()) {
            disconnect();
            connect();
            if (!send(request)) throw std::runtime_error("the viewer closed the connection");
        }
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) must(fill());
        std::string head = buffer_.substr(0, end);
        buffer_.erase(0, end + 4);
        std::size_t length = head.find("Content-Length: ");
        if (head.compare(0, 12, "HTTP/1.1 200") != 0 || length == std::string::npos ||
            head.find("Content-Encoding") != std::string::npos) {
            throw std::runtime_error("the viewer answered " + head);
        }
        auto size = static_cast<std::size_t>(std::stoull(head.substr(length + 16)));
        while (buffer_.size() < size) must(fill());
        std::string body = buffer_.substr(0, size);
        buffer_.erase(0, size);
        return body;
    }

private:
    void connect() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int yes = 1;
        ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (socket_ < 0 || ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to the viewer");
        }
    }
    void disconnect() {
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
        buffer_.clear();
    }
    bool send(const std::string& request) {
        for (std::size_t sent = 0; sent < request.size();) {
            ssize_t n = ::send(socket_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool fill() {
        char chunk[65536];
        ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    static void must(bool ok) {
        if (!ok) throw std::runtime_error("the viewer closed the connection");
    }

    int port_;
    int socket_ = -1;
    std::string buffer_;
};

// The service after the page's first request, the whole record: its
// summary is made.
cli::view::Service& openService() {
    static cli::view::Service service(day().directory);
    static bool opened = (ask(service, dataRequest(0, kSeconds)), true);
    (void)opened;
    return service;
}

// The server of that service, serving for the rest of the run.
Browser& browser() {
    static cli::view::Server server(openService());
    static int port = server.bind(0);
    static Browser b(port);
    return b;
}

// Where the i-th request of a span begins: spread over the record by the
// golden ratio, the same places in every run.
double startOf(int64_t i, double span) {
    double fraction = std::fmod(static_cast<double>(i) * 0.6180339887498949, 1.0);
    return std::floor(fraction * (kSeconds - span) * 1000) / 1000;
}

// The baseline's answer: the frames of the endpoint's buckets read through
// the library and reduced by a plain loop, as the same JSON.
class Baseline {
public:
    Baseline() : header_(TAVOReadHeader(day().headerPath.c_str())) {
        if (!header_ || !TAVOLoadSignal(day().directory.c_str(), header_.get())) throw std::runtime_error("cannot open day");
    }

    std::string answer(double from, double to) {
        auto begin = static_cast<int64_t>(std::floor(from * kFrequency + 1e-7));
        auto end = static_cast<int64_t>(std::ceil(to * kFrequency - 1e-7));
        int64_t frames = header_->sampleCount;
        cli::view::BucketPlan plan = cli::view::planBuckets(begin, end, kWidth, cli::view::Summary::blockFramesFor(2, frames));
        auto second = static_cast<int32_t>(plan.first / kFrequency);
        TAVOSeek(header_.get(), second);
        int64_t stop = std::min(frames, plan.first + plan.count * plan.step);
        low_.assign(2 * static_cast<std::size_t>(plan.count), std::numeric_limits<double>::infinity());
        high_.assign(2 * static_cast<std::size_t>(plan.count), -std::numeric_limits<double>::infinity());
        values_.resize(2 * 4096);
        for (int64_t frame = int64_t{second} * kFrequency; frame < stop;) {
            int32_t got = TAVONextSample(header_.get(), values_.data(), static_cast<int32_t>(std::min<int64_t>(4096, stop - frame)));
            if (got <= 0) break;
            for (int32_t k = 0; k < got; ++k, ++frame) {
                if (frame < plan.first) continue;
                auto bucket = static_cast<std::size_t>((frame - plan.first) / plan.step);
                for (std::size_t s = 0; s < 2; ++s) {
                    double v = values_[2 * static_cast<std::size_t>(k) + s];
                    low_[s * plan.count + bucket] = std::min(low_[s * plan.count + bucket], v);
                    high_[s * plan.count + bucket] = std::max(high_[s * plan.count + bucket], v);
                }
            }
        }
        cli::view::Json json;
        json.key("signals").beginArray();
        for (std::size_t s = 0; s < 2; ++s) {
            auto at = low_.begin() + static_cast<std::ptrdiff_t>(s * plan.count);
            auto hi = high_.begin() + static_cast<std::ptrdiff_t>(s * plan.count);
            json.beginObject()
                .field("low", std::vector<double>(at, at + plan.count))
                .field("high", std::vector<double>(hi, hi + plan.count))
                .endObject();
        }
        json.endArray();
        return json.text();
    }

private:
    std::unique_ptr<RecordHeader, cli::HeaderDeleter> header_;
    std::vector<double> values_, low_, high_;
};

Baseline& baseline() {
    static Baseline b;
    return b;
}

void check(double span) {
    for (int64_t i = 0; i < 3; ++i) {
        double from = startOf(i, span);
        std::string library = browser().get(dataRequest(from, from + span).target);
        if (library.find(baseline().answer(from, from + span)) == std::string::npos) {
            throw std::runtime_error(cli::format("library and baseline disagree at %g s for %g s", from, span));
        }
    }
}

void libraryCase(benchmark::State& state, double span) {
    Browser& b = browser();
    int64_t i = 0;
    for (auto _ : state) {
        double from = startOf(i++, span);
        benchmark::DoNotOptimize(b.get(dataRequest(from, from + span).target).data());
    }
}

void baselineCase(benchmark::State& state, double span) {
    int64_t i = 0;
    for (auto _ : state) {
        double from = startOf(i++, span);
        benchmark::DoNotOptimize(baseline().answer(from, from + span).data());
    }
}

// The first request of the whole record: the service is new, so the
// summary is made, reading every frame once.
void firstRequestCase(benchmark::State& state) {
    for (auto _ : state) {
        cli::view::Service service(day().directory);
        benchmark::DoNotOptimize(ask(service, dataRequest(0, kSeconds)).body.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, double> spans[] = {
        {"1s", 1}, {"10s", 10}, {"1min", 60}, {"2min", 120}, {"3min", 180},
        {"10min", 600}, {"1h", 3600}, {"6h", 21600}, {"whole", kSeconds},
    };
    for (const auto& [name, span] : spans) {
        std::string prefix = std::string("view/24h-record/") + name;
        double s = span;
        benchmark::RegisterBenchmark((prefix + "/library").c_str(), [s](benchmark::State& st) { libraryCase(st, s); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((prefix + "/baseline").c_str(), [s](benchmark::State& st) { baselineCase(st, s); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("view/24h-record/whole/first-request/library", firstRequestCase)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const auto& [name, span] : spans) check(span);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
