#include "platform/device.h"

#include <atomic>

namespace qv {

namespace {
constexpr int kDefaultDpi = 96;
std::atomic<int> g_dpi{kDefaultDpi};
}  // namespace

int Device::getDPI() { return g_dpi.load(); }

void Device::setDPI(int dpi) { g_dpi.store(dpi > 0 ? dpi : kDefaultDpi); }

}  // namespace qv
