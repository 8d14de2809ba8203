#pragma once
// What every fuzz target and its replay driver share: a private folder of the process that
// holds the program's settings and writable files, so that fuzzing never reads or writes
// those of the person running it. LLVMFuzzerInitialize (fuzz_support.cpp) makes it; libFuzzer
// calls that before the first input, the replay driver does the same.

#include <cstdint>
#include <string>

namespace qv::fuzz {

// The private folder, ending in '/'.
const std::string& privateFolder();

// Writes bytes to name inside the private folder and returns the full path.
std::string writeInput(const std::string& name, const std::uint8_t* data, std::size_t size);

}  // namespace qv::fuzz
