/*
 * Measures a job's peak memory by running this same binary again as a child. The parent passes a
 * job name, a report path and the job's arguments, waits for the exit status, then reads one
 * number from the report. The child runs the job first, then takes its own peak and writes it
 * there, so the figure includes the job. Status 0 means that the report was written in full.
 */
#include "process.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "cases.h"
#include "inputs.h"

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#include <psapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace tavo::bench {
namespace {

std::string selfPath() {
#ifdef _WIN32
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length equal to MAX_PATH means that the path was cut off.
    if (length == 0 || length == MAX_PATH) throw std::runtime_error("cannot tell the benchmark's own path");
    return path;
#else
    return std::filesystem::read_symlink("/proc/self/exe").string();
#endif
}

// Runs the program with the arguments, without a shell; its exit status.
int runAndWait(const std::vector<std::string>& command) {
#ifdef _WIN32
    // The runtime joins the arguments with blanks: each is quoted (no
    // argument here holds a quote).
    std::vector<std::string> quoted;
    for (const std::string& argument : command) quoted.push_back("\"" + argument + "\"");
    std::vector<const char*> argv;
    for (const std::string& argument : quoted) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return static_cast<int>(_spawnv(_P_WAIT, command[0].c_str(), argv.data()));
#else
    std::vector<char*> argv;
    // These pointers refer into the strings of command, which must stay unchanged until the spawn
    // is done.
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit status and counts as -1, so it cannot pass for
    // success.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
#endif
}

}  // namespace

double ownPeakKib() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<double>(counters.PeakWorkingSetSize) / 1024;
#else
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return static_cast<double>(kib);
#endif
}

double childPeakKib(const std::string& job, const std::vector<std::string>& arguments) {
    static const std::string self = selfPath();
    const std::string report = inputDirectory().file("child-report");
    // The order must match runChild, which finds the job in argv[2], the report in argv[3] and the
    // job's arguments from argv[4] on.
    std::vector<std::string> command = {self, kChildFlag, job, report};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The report's name is the same for each job, so an old one is removed lest its number be read
    // as this child's.
    std::filesystem::remove(report);
    requireSame(runAndWait(command) == 0, "the " + job + " job in a child process");
    std::FILE* file = std::fopen(report.c_str(), "r");
    double kib = -1;
    if (file != nullptr) {
        if (std::fscanf(file, "%lf", &kib) != 1) kib = -1;
        std::fclose(file);
    }
    requireSame(kib > 0, "the child's peak memory");
    return kib;
}

int runChild(int argc, char** argv) {
    if (argc < 4) return 2;
    std::vector<std::string> arguments(argv + 4, argv + argc);
    if (!runChildJob(argv[2], arguments)) return 1;
    double kib = ownPeakKib();
    std::FILE* file = std::fopen(argv[3], "w");
    if (file == nullptr || kib <= 0) return 1;
    std::fprintf(file, "%.0f\n", kib);
    // The number may still be buffered, so the close decides whether the report counts as written.
    return std::fclose(file) == 0 ? 0 : 1;
}

}  // namespace tavo::bench
