// Test helper: the same work on separate inputs from several threads at once.
#ifndef TAVO_TESTS_SUPPORT_THREADS_H
#define TAVO_TESTS_SUPPORT_THREADS_H

#include <cstddef>
#include <thread>
#include <vector>

namespace tavo::test {

// One thread per input i in 0..count-1, all started before any is joined,
// each calling work(i) rounds times; the results as results[i][round].
template <class Work>
auto inThreads(int count, int rounds, Work work) {
    std::vector<std::vector<decltype(work(0))>> results(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < rounds; ++round) results[static_cast<std::size_t>(i)].push_back(work(i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    return results;
}

}  // namespace tavo::test

#endif
