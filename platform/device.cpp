/*
 * Keeps the DPI in an atomic so any thread can read or set it, and maps language numbers to tags
 * for the system font listing.
 */
#include "platform/device.h"

#include <atomic>

#include "platform/text/font.h"

namespace qv {

namespace {
constexpr int kDefaultDpi = 96;
std::atomic<int> g_dpi{kDefaultDpi};
}  // namespace

int Device::getDPI() { return g_dpi.load(); }

void Device::setDPI(int dpi) { g_dpi.store(dpi > 0 ? dpi : kDefaultDpi); }

std::vector<std::pair<std::string, std::string>> Device::getSystemFontNames(int language) {
    static const char* const languages[] = {"en", "zh-cn", "ja", "ko"};
    // Numbers outside 0 to 3 pass an empty tag to listSystemFonts.
    return listSystemFonts(language >= 0 && language < 4 ? languages[language] : "");
}

}  // namespace qv
