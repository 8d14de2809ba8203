/*
 * The shared engine and its mutex are function-local statics created on first use; rand keeps one
 * state per thread, starting at 1 in each thread.
 */
#include "platform/random.h"

namespace qv {

namespace {
RandomHelper::Engine makeEngine() {
    std::random_device rd;
    return RandomHelper::Engine(rd());
}
thread_local std::uint32_t tlsRandState = 1;
}  // namespace

RandomHelper::Engine& RandomHelper::getEngine() {
    static Engine engine = makeEngine();
    return engine;
}

std::mutex& RandomHelper::engineMutex() {
    static std::mutex m;
    return m;
}

void RandomHelper::seed(std::uint32_t value) {
    std::lock_guard<std::mutex> lock(engineMutex());
    getEngine().seed(value);
}

int rand() {
    tlsRandState = tlsRandState * 214013u + 2531011u;
    // Bits 16 to 30 of the state give values 0 to 32767.
    return static_cast<int>((tlsRandState >> 16) & 0x7FFFu);
}

void srand(unsigned int seed) { tlsRandState = seed; }

}  // namespace qv
