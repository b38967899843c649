// Child processes of the benchmark binary, for peak-memory measurements:
// each job runs alone in a fresh process that reports its own high-water
// mark (the one that a parent reads of its child would count what the
// child inherited).
#ifndef TAVO_BENCH_PROCESS_H
#define TAVO_BENCH_PROCESS_H

#include <string>
#include <vector>

namespace tavo::bench {

// The binary run as "tavo_bench --child JOB REPORT ARGUMENT..." runs one
// job and writes its peak resident memory, in KiB, into the file REPORT.
constexpr const char* kChildFlag = "--child";

// Runs a job in a child process and returns its peak memory in KiB;
// throws when the child fails.
double childPeakKib(const std::string& job, const std::vector<std::string>& arguments);

// The child's side: runs the job named by argv[2] with the arguments after
// REPORT, writes the report; the process's exit status.
int runChild(int argc, char** argv);

// This process's peak resident memory in KiB; -1 where it cannot be told.
double ownPeakKib();

}  // namespace tavo::bench

#endif
