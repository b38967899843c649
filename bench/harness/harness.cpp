// The timing harness: flags, the interleaved runs and the report.
#include "benchmark/benchmark.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <thread>
#include <vector>

namespace benchmark {
namespace {

// Runs the registered cases and reports their times. Initialize fills the shared flags and
// registerCase the shared registry; both must be done before RunSpecifiedBenchmarks, which picks
// the cases once at its start. For each case and round, repetition settles the iteration count and
// runOnce times the body through a State. The runs are printed as they finish and kept by case,
// and writeReport turns them into JSON at the end. The shared state has no lock, so these calls
// belong on one thread.
struct Flags {
    // Matches any name that is not empty.
    std::string filter = ".";
    int repetitions = 1;
    double minTime = 0.5;
    bool interleave = false;
    std::string out;
    std::vector<std::string> unrecognized;
};

Flags& flags() {
    static Flags value;
    return value;
}

std::vector<std::unique_ptr<Benchmark>>& registry() {
    // Holding pointers keeps each Benchmark in place as the vector grows, so the pointer from
    // registerCase stays usable.
    static std::vector<std::unique_ptr<Benchmark>> cases;
    return cases;
}

bool isTrue(const std::string& text) { return text == "true" || text == "1" || text == "yes"; }

// Takes "--name=value" when the argument has that name.
bool takeFlag(const char* argument, const char* name, std::string& value) {
    std::size_t length = std::strlen(name);
    // The '=' must follow the name directly, which keeps --benchmark_out from taking
    // --benchmark_out_format=json. On false, value is unchanged.
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=') return false;
    value = argument + length + 1;
    return true;
}

bool selected(const std::string& name) {
    std::string pattern = flags().filter;
    bool exclude = !pattern.empty() && pattern[0] == '-';
    if (exclude) pattern.erase(0, 1);
    // The pattern may match anywhere in the name, and the comparison flips the answer for an
    // excluding filter: "-rms" keeps the names without "rms". An empty pattern matches everything,
    // so a lone "-" selects nothing.
    return std::regex_search(name, std::regex(pattern)) != exclude;
}

double perUnit(TimeUnit unit) {
    switch (unit) {
        case kNanosecond: return 1e9;
        case kMicrosecond: return 1e6;
        case kMillisecond: return 1e3;
        default: return 1;
    }
}

const char* unitName(TimeUnit unit) {
    switch (unit) {
        case kNanosecond: return "ns";
        case kMicrosecond: return "us";
        case kMillisecond: return "ms";
        default: return "s";
    }
}

struct Run {
    int64_t iterations = 0;
    double seconds = 0;  // per iteration
    std::map<std::string, double> counters;
    std::string error;
};

Run runOnce(const Benchmark& benchmark, int64_t iterations) {
    State state(iterations);
    benchmark.run(state);
    Run run;
    run.iterations = iterations;
    // The count must be above 0. The time is set when the body's loop ends, so a body that returns
    // before its loop reports 0 seconds.
    run.seconds = state.seconds() / static_cast<double>(iterations);
    run.counters = state.counters;
    if (state.failed()) run.error = state.error();
    return run;
}

// One repetition: the iteration count grows until a run lasts the minimum
// time, and that run is the repetition's. Later repetitions start from the
// count that the first one reached.
Run repetition(const Benchmark& benchmark, int64_t& iterations) {
    // A fixed count is run once as it is, whatever the minimum time.
    if (benchmark.fixedIterations() > 0) return runOnce(benchmark, benchmark.fixedIterations());
    for (;;) {
        Run run = runOnce(benchmark, iterations);
        double total = run.seconds * static_cast<double>(iterations);
        // An error ends the growth at once, since a longer run would not help; so does a count
        // that has reached a thousand million.
        if (!run.error.empty() || total >= flags().minTime || iterations >= 1000000000) return run;
        // Aims 40% past the minimum so that the next run is likely to be enough: with a minimum of
        // 0.5 s, 100 iterations in 0.2 s lead to about 350.
        double multiplier = flags().minTime * 1.4 / std::max(total, 1e-9);
        // A run this short predicts poorly, so the count grows at most tenfold: one iteration of 1
        // ms leads to 10, not 700.
        if (total / flags().minTime <= 0.1) multiplier = std::min(multiplier, 10.0);
        // At least one more iteration, or the loop could repeat the same count: one iteration of
        // 0.45 s gives a factor of 1.56, which truncates back to 1.
        iterations = std::max(static_cast<int64_t>(static_cast<double>(iterations) * multiplier), iterations + 1);
    }
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Only quotes and backslashes are escaped, so the text must not contain control characters
        // such as line breaks.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// One entry of the report's "benchmarks" list.
std::string entry(const Benchmark& benchmark, const Run& run, const char* runType, const char* aggregate) {
    char time[64];
    // 17 significant digits carry a double through text unchanged.
    std::snprintf(time, sizeof time, "%.17g", run.seconds * perUnit(benchmark.unit()));
    // An empty aggregate marks a single run; otherwise the name gets a suffix, as in
    // "edf/24h/library/real_time_median".
    std::string text = "    {\"name\": " + quoted(benchmark.runName() + (*aggregate ? std::string("_") + aggregate : "")) +
                       ", \"run_name\": " + quoted(benchmark.runName()) + ", \"run_type\": " + quoted(runType);
    if (*aggregate) text += ", \"aggregate_name\": " + quoted(aggregate);
    // Wall-clock time is the one time measured, so it fills both time fields.
    text += ", \"iterations\": " + std::to_string(run.iterations) + ", \"real_time\": " + time +
            ", \"cpu_time\": " + time + ", \"time_unit\": " + quoted(unitName(benchmark.unit()));
    if (!run.error.empty()) text += ", \"error_occurred\": true, \"error_message\": " + quoted(run.error);
    // Counters become keys of the entry itself, so their names must differ from the fixed ones.
    for (const auto& [name, value] : run.counters) {
        char number[64];
        std::snprintf(number, sizeof number, "%.17g", value);
        text += ", " + quoted(name) + ": " + number;
    }
    return text + "}";
}

// The median run by time, the mean of the middle two for an even count.
Run median(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    // Needs at least one run. With four runs this is index 2, and its time is averaged with index
    // 1; the iterations, counters and error stay those of index 2.
    Run middle = runs[runs.size() / 2];
    if (runs.size() % 2 == 0) middle.seconds = (middle.seconds + runs[runs.size() / 2 - 1].seconds) / 2;
    return middle;
}

void writeReport(const std::vector<const Benchmark*>& cases, const std::vector<std::vector<Run>>& runs) {
    // Without an output path the printed lines are the only result.
    if (flags().out.empty()) return;
    std::FILE* file = std::fopen(flags().out.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", flags().out.c_str());
        std::exit(1);
    }
    std::fprintf(file, "{\n  \"context\": {\"num_cpus\": %u, \"mhz_per_cpu\": 0, \"caches\": [], \"load_avg\": [],"
                       " \"harness\": \"tavo\"},\n  \"benchmarks\": [\n",
                 std::thread::hardware_concurrency());
    bool first = true;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::string text = runs[c].size() == 1 ? entry(*cases[c], runs[c][0], "iteration", "")
                                               : entry(*cases[c], median(runs[c]), "aggregate", "median");
        // The comma goes before each entry but the first, since JSON allows none after the last.
        std::fprintf(file, "%s%s", first ? "" : ",\n", text.c_str());
        first = false;
    }
    std::fprintf(file, "\n  ]\n}\n");
    std::fclose(file);
}

}  // namespace

std::string Benchmark::runName() const {
    std::string name = name_;
    // The suffixes are part of the name that filters see: a case "x" with 5 fixed iterations in
    // real time is "x/iterations:5/real_time".
    if (fixedIterations_ > 0) name += "/iterations:" + std::to_string(fixedIterations_);
    if (realTime_) name += "/real_time";
    return name;
}

Benchmark* registerCase(const std::string& name, std::function<void(State&)> body) {
    registry().push_back(std::make_unique<Benchmark>(name, std::move(body)));
    // The registry keeps ownership; the pointer is for chaining settings such as Unit.
    return registry().back().get();
}

void Initialize(int* argc, char** argv) {
    Flags& f = flags();
    // Recognized arguments stay in argv, and a repeated flag overrides the earlier one.
    for (int i = 1; i < *argc; ++i) {
        std::string value;
        if (takeFlag(argv[i], "--benchmark_filter", value)) {
            f.filter = value;
        } else if (takeFlag(argv[i], "--benchmark_repetitions", value)) {
            // Text that is not a number reads as 0 and becomes one repetition.
            f.repetitions = std::max(1, std::atoi(value.c_str()));
        } else if (takeFlag(argv[i], "--benchmark_min_time", value)) {
            // Parsing stops at the first character that does not fit, so "0.5s" reads as 0.5. Text
            // without a number gives 0, and then the first run is always long enough.
            f.minTime = std::atof(value.c_str());
        } else if (takeFlag(argv[i], "--benchmark_enable_random_interleaving", value)) {
            f.interleave = isTrue(value);
        } else if (takeFlag(argv[i], "--benchmark_out", value)) {
            f.out = value;
        } else if (takeFlag(argv[i], "--benchmark_out_format", value)) {
            if (value != "json") f.unrecognized.push_back(argv[i]);
        } else if (!takeFlag(argv[i], "--benchmark_report_aggregates_only", value)) {
            f.unrecognized.push_back(argv[i]);
        }
    }
}

bool ReportUnrecognizedArguments(int, char** argv) {
    for (const std::string& argument : flags().unrecognized) {
        std::fprintf(stderr, "%s: unrecognized argument '%s'\n", argv[0], argument.c_str());
    }
    // True tells the caller that some argument was not understood.
    return !flags().unrecognized.empty();
}

void RunSpecifiedBenchmarks() {
    std::vector<const Benchmark*> cases;
    for (const auto& benchmark : registry()) {
        if (selected(benchmark->runName())) cases.push_back(benchmark.get());
    }
    std::vector<std::vector<Run>> runs(cases.size());
    // One count per case, kept through the rounds, so that only the first round has to grow it
    // from 1.
    std::vector<int64_t> iterations(cases.size(), 1);
    std::vector<std::size_t> order(cases.size());
    for (std::size_t c = 0; c < order.size(); ++c) order[c] = c;
    // A fixed seed gives the same sequence of orders each time the same build runs the same cases.
    std::mt19937 shuffle(20240601);
    // Every round runs each case once; interleaved rounds in a new order each.
    for (int round = 0; round < flags().repetitions; ++round) {
        // Spreads slow changes of the machine's speed over the cases instead of letting them fall
        // on one.
        if (flags().interleave) std::shuffle(order.begin(), order.end(), shuffle);
        for (std::size_t c : order) {
            Run run = repetition(*cases[c], iterations[c]);
            std::string counters;
            for (const auto& [name, value] : run.counters) {
                char text[96];
                // A counter whose text is longer than the buffer is cut off in the printed line;
                // the report has it in full.
                std::snprintf(text, sizeof text, " %s=%.6g", name.c_str(), value);
                counters += text;
            }
            std::printf("%-60s %12.4g %s %10lld%s%s%s\n", cases[c]->runName().c_str(),
                        run.seconds * perUnit(cases[c]->unit()), unitName(cases[c]->unit()),
                        static_cast<long long>(run.iterations), counters.c_str(),
                        run.error.empty() ? "" : "  ERROR: ", run.error.c_str());
            // Shows progress at once even when the output goes to a pipe or a file.
            std::fflush(stdout);
            // Stored by case and not by running order, so the report follows registration order.
            // The move comes last because the line above still reads the run.
            runs[c].push_back(std::move(run));
        }
    }
    writeReport(cases, runs);
}

void Shutdown() {}

}  // namespace benchmark
