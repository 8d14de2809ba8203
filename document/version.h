#pragma once
// The program's version as the update server and the About box know it.

namespace qv {

// Compared with the update server's newest version.
inline constexpr const char* kProgramVersion = "1.4.0.0";
// Shown after "Version" in the About box.
inline constexpr const char* kProgramVersionLabel = "V1.4.0.0";

}  // namespace qv
