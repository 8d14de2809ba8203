// The X display's root window as RGB pixels. Apart from the helper's other code: Xlib's
// macros (None, Bool, Status) clash with the program's own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// Fills width, height and rgb from the display's root window, three bytes per pixel in row order;
// it returns false without changing rgb when no display opens or no image comes back.
bool grabScreen(int& width, int& height, std::vector<std::uint8_t>& rgb) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return false;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    width = attributes.width;
    height = attributes.height;
    // The whole root window is read at once as one ZPixmap image, so each pixel below comes from
    // it as a single value.
    XImage* shot = XGetImage(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                             AllPlanes, ZPixmap);
    if (!shot) {
        XCloseDisplay(display);
        return false;
    }
    rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            std::uint8_t* out = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // Each channel is masked and shifted down by 16, 8 or 0 bits: with masks 0xFF0000,
            // 0xFF00 and 0xFF, pixel 0x336699 gives 0x33, 0x66 and 0x99.
            out[0] = static_cast<std::uint8_t>((pixel & shot->red_mask) >> 16);
            out[1] = static_cast<std::uint8_t>((pixel & shot->green_mask) >> 8);
            out[2] = static_cast<std::uint8_t>(pixel & shot->blue_mask);
        }
    XDestroyImage(shot);
    XCloseDisplay(display);
    return true;
}
