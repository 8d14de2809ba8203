#pragma once
// Reads an ".nc" outline file: a line-based cutting program in which a "T2" line starts the
// outlines, rapid moves (G0) lead to the start of a contour and linear moves (G1) trace it.
// Coordinates are millimetres; all contours of the file become one letter group.

#include <string>

#include "document/loaders/loader_base.h"
#include "platform/math/vec.h"

namespace qv {

class NCFileLoader : public LoaderBase {
public:
    // Reads the whole file as text and parses it. A missing file reads as an empty text:
    // no contour, but still true. False only when reading fails (too many points).
    bool load(std::string path) override;
    // One letter group of all contours, centred on their extent. Always true.
    bool getOutlines(OutlineSet& out) override;

    // Parses program text as load does with the file's text.
    bool loadText(const std::string& text);

    // The coordinates of a motion line (the text after the command). A coordinate the
    // line does not name keeps its value from current (moves are modal).
    static Vec2 readXY(const char* text, Vec2 current);
    // Parses the number in [from, to): optional sign, digits with an optional fraction
    // (".5" included), optional exponent. Characters after the number are ignored. False
    // (value 0) when nothing parses or the value is not finite.
    static bool parseNcNumber(const char* from, const char* to, float& value);

    // The extent that getOutlines stores (this loader's own; the base fields stay unused).
    float width = 0.0f;
    float height = 0.0f;
    Vec3 centre;
};

}  // namespace qv
