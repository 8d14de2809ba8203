#pragma once
// Random numbers. RandomHelper is the framework's shared engine (screen code: project
// names, task suffixes); qv::rand / qv::srand follow the C runtime's 15-bit generator that
// the bed layout was tuned with (values 0 to 32767, one state per thread).

#include <cstdint>
#include <mutex>
#include <random>

namespace qv {

class RandomHelper {
public:
    using Engine = std::mt19937;

    // The shared engine, seeded once from std::random_device. Callers that use it with
    // their own distribution must hold engineMutex() while they draw.
    static Engine& getEngine();
    static std::mutex& engineMutex();

    // Reseeds the shared engine, so that tests get a repeatable sequence.
    static void seed(std::uint32_t value);

    // Uniform integer in [min, max] (both inclusive); min > max gives min.
    template <typename T>
    static T random_int(T min, T max) {
        if (max < min) return min;
        std::lock_guard<std::mutex> lock(engineMutex());
        std::uniform_int_distribution<T> dist(min, max);
        return dist(getEngine());
    }

    // Uniform real in [min, max).
    template <typename T>
    static T random_real(T min, T max) {
        if (!(max > min)) return min;
        std::lock_guard<std::mutex> lock(engineMutex());
        std::uniform_real_distribution<T> dist(min, max);
        return dist(getEngine());
    }
};

inline constexpr int QV_RAND_MAX = 32767;

// The runtime generator: the linear congruential formula of the Windows C runtime, so a
// seed gives the same sequence on every platform. State per thread, as in that runtime.
int rand();
void srand(unsigned int seed);

}  // namespace qv
