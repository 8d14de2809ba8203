#pragma once
// Work on independent items side by side on the machine's processors.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace qv {

// Runs work(i) for every i below count, on up to as many threads as the machine has
// processors, the calling thread among them; returns when all are done. Each i is taken
// once, in no fixed order, so work(i) may only write what belongs to i. An exception
// thrown for an index is thrown again here (the one of the lowest index); when no further
// thread can be started, the threads there are take the rest.
inline void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    std::vector<std::exception_ptr> thrown(count);
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                thrown[i] = std::current_exception();
            }
        }
    };
    const std::size_t workers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), count);
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < workers; ++t) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& t : helpers) t.join();
    for (const std::exception_ptr& e : thrown)
        if (e) std::rethrow_exception(e);
}

}  // namespace qv
