#pragma once
// Screen properties. Typed-text sizes depend on the DPI, so it is fixed (96) unless the
// window layer or a test sets it.

#include <string>
#include <utility>
#include <vector>

namespace qv {

class Device {
public:
    static int getDPI();
    // Values of 0 or below restore the default 96.
    static void setDPI(int dpi);
    // The system's fonts for a language of the program (0 English, 1 Chinese, 2 Japanese,
    // 3 Korean, anything else all fonts): pairs of display name and font file path.
    static std::vector<std::pair<std::string, std::string>> getSystemFontNames(int language);
};

}  // namespace qv
