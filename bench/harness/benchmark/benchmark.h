// A small same-run timing harness with the part of Google Benchmark's
// interface that the cases use, for toolchains that have no build of it
// (the MinGW cross builds). It times each case in wall-clock time, runs
// the repetitions of all cases interleaved in a shuffled order, and writes
// the JSON report that bench/report.py reads: the median of each case, or
// the single runs when there is one repetition.
//
// Flags: --benchmark_filter=REGEX (a leading '-' excludes),
// --benchmark_repetitions=N, --benchmark_min_time=SECONDS,
// --benchmark_enable_random_interleaving=BOOL,
// --benchmark_report_aggregates_only=BOOL, --benchmark_out=PATH,
// --benchmark_out_format=json.
#ifndef TAVO_BENCH_HARNESS_BENCHMARK_H
#define TAVO_BENCH_HARNESS_BENCHMARK_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace benchmark {

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

// Keeps a value as if it were used, so that the work that made it stays.
template <class T>
inline void DoNotOptimize(T const& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}
template <class T>
inline void DoNotOptimize(T& value) {
    asm volatile("" : "+r,m"(value) : : "memory");
}

// One timed run of a case: the body's loop runs iterations() times, and
// the time from its first iteration to the end of its last is the run's.
class State {
public:
    struct __attribute__((unused)) Value {};
    class Iterator {
    public:
        Iterator(State* state, int64_t left) : state_(state), left_(left) {}
        Value operator*() const { return {}; }
        Iterator& operator++() { return *this; }
        bool operator!=(const Iterator&) {
            if (left_-- > 0 && !state_->failed_) return true;
            state_->stop();
            return false;
        }

    private:
        State* state_;
        int64_t left_;
    };

    explicit State(int64_t iterations) : iterations_(iterations) {}
    Iterator begin() {
        start_ = std::chrono::steady_clock::now();
        return {this, iterations_};
    }
    Iterator end() { return {this, 0}; }

    int64_t iterations() const { return iterations_; }
    void SkipWithError(const char* message) {
        failed_ = true;
        error_ = message;
    }
    void SetItemsProcessed(int64_t) {}
    void SetBytesProcessed(int64_t) {}

    std::map<std::string, double> counters;

    // Read by the harness after the run.
    double seconds() const { return seconds_; }
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

private:
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

    int64_t iterations_;
    std::chrono::steady_clock::time_point start_;
    double seconds_ = 0;
    bool stopped_ = false;
    bool failed_ = false;
    std::string error_;
};

// A registered case and its settings.
class Benchmark {
public:
    Benchmark(std::string name, std::function<void(State&)> body) : name_(std::move(name)), body_(std::move(body)) {}
    Benchmark* Unit(TimeUnit unit) {
        unit_ = unit;
        return this;
    }
    Benchmark* UseRealTime() {
        realTime_ = true;
        return this;
    }
    Benchmark* Iterations(int64_t count) {
        fixedIterations_ = count;
        return this;
    }

    // The name under which the report lists the runs.
    std::string runName() const;
    TimeUnit unit() const { return unit_; }
    int64_t fixedIterations() const { return fixedIterations_; }
    void run(State& state) const { body_(state); }

private:
    std::string name_;
    std::function<void(State&)> body_;
    TimeUnit unit_ = kNanosecond;
    bool realTime_ = false;
    int64_t fixedIterations_ = 0;
};

Benchmark* registerCase(const std::string& name, std::function<void(State&)> body);

template <class Body, class... Args>
Benchmark* RegisterBenchmark(const char* name, Body body, Args... args) {
    return registerCase(name, [body, args...](State& state) { body(state, args...); });
}

void Initialize(int* argc, char** argv);
bool ReportUnrecognizedArguments(int argc, char** argv);
void RunSpecifiedBenchmarks();
void Shutdown();

}  // namespace benchmark

#endif
