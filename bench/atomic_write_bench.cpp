// What every save pays for looking after the leftovers of killed saves: the atomic write of
// a 1 MB file into a folder that holds nothing else, and into folders of many other files
// (a user's documents folder), whose entries the clean-up reads on every save.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_utils.h"

namespace {

std::string folderWith(int others) {
    static std::vector<std::string> made;
    char pattern[] = "/tmp/qv_atomic_bench_XXXXXX";
    const std::string folder = std::string(::mkdtemp(pattern)) + "/";
    made.push_back(folder);
    static const bool cleanup = (std::atexit([] {
                                     std::error_code ec;
                                     for (const auto& f : made) std::filesystem::remove_all(f, ec);
                                 }),
                                 true);
    (void)cleanup;
    for (int i = 0; i < others; ++i) {
        std::FILE* f = std::fopen((folder + "letters-" + std::to_string(i) + ".qvp").c_str(), "wb");
        if (f) std::fclose(f);
    }
    return folder;
}

void BM_AtomicWrite(benchmark::State& state) {
    const std::string path = folderWith(static_cast<int>(state.range(0))) + "design.qvp";
    const std::vector<unsigned char> bytes(1 << 20, 'q');
    for (auto _ : state) {
        if (!qv::writeFileAtomically(path, bytes.data(), bytes.size(), false)) state.SkipWithError("write failed");
    }
    state.counters["other_files"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_AtomicWrite)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
