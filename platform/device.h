#pragma once
// Screen properties. Typed-text sizes depend on the DPI, so it is fixed (96) unless the
// window layer or a test sets it.

namespace qv {

class Device {
public:
    static int getDPI();
    // Values of 0 or below restore the default 96.
    static void setDPI(int dpi);
};

}  // namespace qv
