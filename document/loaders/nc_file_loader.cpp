#include "document/loaders/nc_file_loader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>

#include "platform/file_utils.h"

namespace qv {

namespace {

// A line longer than this ends the reading (the program's line buffer holds 512 bytes).
constexpr std::size_t kMaxLineLength = 511;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipBlanks(const char* p) {
    while (isBlank(*p)) ++p;
    return p;
}

// End of a coordinate's number: the first of stop, blank, tab or carriage return.
const char* numberEnd(const char* p, char stop) {
    while (*p != '\0' && *p != stop && !isBlank(*p) && *p != '\r') ++p;
    return p;
}

// 5^e by repeated squaring.
double powerOfFive(int e) {
    double result = 1.0;
    double base = 5.0;
    while (e > 0) {
        if (e & 1) result *= base;
        base *= base;
        e >>= 1;
    }
    return result;
}

}  // namespace

bool NCFileLoader::parseNcNumber(const char* from, const char* to, float& value) {
    value = 0.0f;
    const char* p = from;
    double sign = 1.0;
    if (p < to && (*p == '+' || *p == '-')) {
        if (*p == '-') sign = -1.0;
        ++p;
    }
    double mantissa = 0.0;
    int digits = 0;
    while (p < to && isDigit(*p)) {
        mantissa = mantissa * 10.0 + (*p - '0');
        ++digits;
        ++p;
    }
    if (p < to && *p == '.') {
        const char* q = p + 1;
        double scale = 1.0;
        while (q < to && isDigit(*q)) {
            scale /= 10.0;
            mantissa += (*q - '0') * scale;
            ++digits;
            ++q;
        }
        // A lone point after digits ends the number ("5." is 5); a point needs a digit
        // on one side.
        if (q > p + 1 || digits > 0) p = q;
    }
    if (digits == 0) return false;
    int exponent = 0;
    if (p < to && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        int expSign = 1;
        if (q < to && (*q == '+' || *q == '-')) {
            if (*q == '-') expSign = -1;
            ++q;
        }
        if (q >= to || !isDigit(*q)) return false;  // an exponent needs digits
        while (q < to && isDigit(*q)) {
            // Far beyond the float range already; stop growing so the int cannot overflow.
            if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
            ++q;
        }
        exponent *= expSign;
    }
    double result = sign * mantissa;
    if (result != 0.0 && exponent != 0) {
        const int e = exponent < 0 ? -exponent : exponent;
        const double five = powerOfFive(e);
        result = exponent > 0 ? std::ldexp(result * five, exponent) : std::ldexp(result / five, exponent);
    }
    // Only values in the float range convert.
    if (!std::isfinite(result) || std::fabs(result) > static_cast<double>(FLT_MAX)) return false;
    value = static_cast<float>(result);
    return true;
}

Vec2 NCFileLoader::readXY(const char* text, Vec2 current) {
    // The number after the axis letter, up to stop; returns where the number ends.
    auto readAxis = [](const char* letter, char stop, float& out) {
        const char* from = skipBlanks(letter + 1);
        const char* to = numberEnd(from, stop);
        float v = 0.0f;
        parseNcNumber(from, to, v);
        out = v;
        return to;
    };
    Vec2 pos = current;
    const char* p = skipBlanks(text);
    const char* x = std::strchr(p, 'X');
    const char* searchY = p;
    if (x != nullptr) searchY = readAxis(x, 'Y', pos.x);
    const char* y = std::strchr(searchY, 'Y');
    if (y != nullptr) readAxis(y, 'Z', pos.y);
    return pos;
}

bool NCFileLoader::load(std::string path) {
    std::string text;
    try {
        text = FileUtils::getInstance()->getStringFromFile(path);
    } catch (const std::exception&) {
        contours.clear();
        return false;
    }
    return loadText(text);
}

bool NCFileLoader::loadText(const std::string& text) {
    contours.clear();
    bool started = false;
    bool open = false;
    std::size_t pointCount = 0;
    Vec2 current;
    std::string line;
    try {
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            const bool lastLine = end == std::string::npos;
            if (lastLine) end = text.size();
            if (end - pos > kMaxLineLength) break;
            line.assign(text, pos, end - pos);
            pos = lastLine ? text.size() : end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;

            const char* p = skipBlanks(line.c_str());
            if (*p == '\0' || *p == '#') continue;
            if (*p == 'N') {
                // A numbered line: the number runs to the first blank. Without one there is
                // no command to read.
                const char* blank = std::strchr(p, ' ');
                if (blank == nullptr) continue;
                p = skipBlanks(blank + 1);
            }
            if (p[0] == 'T' && p[1] == '2') {
                contours.emplace_back();
                started = true;
                continue;
            }
            if (p[0] != 'G' || !started) continue;
            // The motion word: G0 / G00 rapid, G1 / G01 linear; other G codes are not moves.
            const char* q = p + 1;
            if (!isDigit(*q)) continue;
            long code = 0;
            while (isDigit(*q)) {
                if (code < 1000) code = code * 10 + (*q - '0');
                ++q;
            }
            if (code != 0 && code != 1) continue;

            const Vec2 target = readXY(q, current);
            current = target;
            Contour& last = contours.back();
            if (code == 0) {
                if (open && !last.empty() && target == last.back()) {
                    // A rapid move onto the contour's own end closes it.
                    contours.emplace_back();
                    open = false;
                } else {
                    last.push_back(target);
                    ++pointCount;
                }
            } else {
                if (!last.empty() && target == last.back()) continue;
                last.push_back(target);
                ++pointCount;
                open = true;
            }
            if (pointCount > kMaxLoaderPoints) {
                contours.clear();
                return false;
            }
        }
    } catch (const std::exception&) {
        contours.clear();
        return false;
    }
    if (!contours.empty() && contours.back().empty()) contours.pop_back();
    return true;
}

bool NCFileLoader::getOutlines(OutlineSet& out) {
    out.clear();
    const DrawingExtent extent = measureContours(contours, 1);
    width = extent.width;
    height = extent.height;
    centre = extent.centre;

    LetterGroup group;
    group.reserve(contours.size());
    for (Contour& c : contours) group.push_back(centredPath(c, centre));
    out.push_back(std::move(group));
    return true;
}

}  // namespace qv
