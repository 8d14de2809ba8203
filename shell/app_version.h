#pragma once
// The program's version: the update check compares the server's announced version with
// it. One constant for the whole build, never state of a document.

namespace qv {

inline constexpr const char* kAppVersion = "1.4.0.0";

}  // namespace qv
