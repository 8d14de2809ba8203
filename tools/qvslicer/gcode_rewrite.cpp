// The rewrite of the slicing engine's G-code into the system's dialect, line by line in one
// pass or side by side in stretches.

#include "tools/qvslicer/gcode_rewrite.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>

#include "geometry/debug_assert.h"
#include "platform/parallel.h"

namespace qv::qvslicer {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// A travel of the engine's that would pass through a body standing taller than the nozzle
// goes this far (mm) over it.
constexpr double kTravelRise = 2.0;

// Writes v with the given number of decimals (0 to 6) at out as std::to_chars writes it in
// fixed form (the exact value rounded to nearest, ties to even; the sign of a negative
// value, zero included), and gives the end; nullptr where the rounding cannot be told from
// the scaled value in a double (|v| times 10^decimals of 2^40 or more, or within a
// thousandth of half way between two last digits, or no finite value). Most of the
// rewrite's time would otherwise go to the general formatting.
char* fixedFast(char* out, double v, int decimals) {
    static constexpr double kScale[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    static constexpr unsigned long long kUnit[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    if (decimals < 0 || decimals > 6) return nullptr;
    // |v| 10^decimals in a double is within half a unit in its last place (2^-14 below
    // 2^40) of the exact product: both have the same nearest whole number unless they lie
    // that close to half way between two.
    const double scaled = std::fabs(v) * kScale[decimals];
    if (!(scaled < 1099511627776.0)) return nullptr;
    const double whole = std::floor(scaled);
    if (std::fabs(scaled - whole - 0.5) < 1e-3) return nullptr;
    const unsigned long long n = static_cast<unsigned long long>(whole) + (scaled - whole > 0.5 ? 1 : 0);
    if (std::signbit(v)) *out++ = '-';
    const unsigned long long unit = kUnit[decimals];
    out = std::to_chars(out, out + 24, n / unit).ptr;
    if (decimals > 0) {
        *out++ = '.';
        unsigned long long frac = n % unit;
        for (int k = decimals - 1; k >= 0; --k) {
            out[k] = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        out += decimals;
    }
    return out;
}
// Appends v with the given number of decimals (a coordinate, an E value). Room for any
// double's digits: the engine's numbers are not checked for size.
void appendFixed(std::string& out, double v, int decimals) {
    char text[std::numeric_limits<double>::max_exponent10 + 32];
    char* end = fixedFast(text, v, decimals);
    if (end == nullptr) {
        const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
        assert(r.ec == std::errc());
        end = r.ptr;
    } else if (kAssertions) {
        char general[sizeof text];
        const auto r = std::to_chars(general, general + sizeof general, v, std::chars_format::fixed, decimals);
        QV_ASSERT(std::string_view(general, r.ptr) == std::string_view(text, end));
    }
    out.append(text, end);
}
// Appends a feed rate (mm/min) to a thousandth, without trailing zeros.
void appendFeed(std::string& out, double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, std::round(v * 1000.0) / 1000.0);
    out.append(text, r.ptr);
}

// A line without its end: a line ends at its line feed (or the text's end), and the
// carriage returns before the line feed belong to its end.
std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The lines of a text, each given to f(line, start, next) without its end: start is where
// the line begins, next where the one after it does. f returns false to stop. Every part of
// the rewrite reads lines this way: the line reader, the cuts between stretches, the
// read-ahead of a layer's area and the whole-text checks.
template <typename F>
void forEachLine(std::string_view text, F&& f) {
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t nl = text.find('\n', from);
        if (nl == kNone) nl = text.size();
        const std::string_view line = withoutLineEnd(text.substr(from, nl - from));
        const std::size_t start = from;
        from = std::min(nl + 1, text.size());
        if (!f(line, start, from)) return;
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// A line as the printer reads it: blanks before its command are skipped.
std::string_view withoutLeadingBlanks(std::string_view l) {
    std::size_t at = 0;
    while (at < l.size() && isBlank(l[at])) ++at;
    return l.substr(at);
}

// The engine's mark of a new layer (its leading blanks skipped): the line reader's layer
// change, and so where a stretch may begin.
constexpr std::string_view kLayerChange = ";LAYER_CHANGE";
bool isLayerChange(std::string_view l) { return l == kLayerChange; }

// Where the stretches of about pieceBytes begin: at the text's start, and at the start of
// each first layer change (read as the line reader reads one) pieceBytes or more after the
// start of the stretch before. Found by the mark alone, without reading every line.
std::vector<std::size_t> stretchStarts(std::string_view text, std::size_t pieceBytes) {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = text.find(kLayerChange, pieceBytes); at != kNone; at = text.find(kLayerChange, at + 1)) {
        const std::size_t from = text.rfind('\n', at) + 1;  // 0 on the first line
        if (from - starts.back() < pieceBytes) continue;
        const std::size_t nl = std::min(text.find('\n', at), text.size());
        if (!isLayerChange(withoutLeadingBlanks(withoutLineEnd(text.substr(from, nl - from))))) continue;
        starts.push_back(from);
        at = std::max(at, from + pieceBytes - 1);
    }
    return starts;
}

// A line's command as the printer reads it: blanks and tabs before it skipped, and a line
// number (N and its digits) with the blanks after it; the letter in either case; blanks
// between the letter and its number; the number with its leading zeros ("T01" is tool 1).
struct Command {
    char letter = 0;      // 'G', 'M' or 'T'; 0: the line has no command
    int number = -1;      // -1: none, or one with a subcode ("G92.1": another command)
    // Written as the rewrite reads a command: the upper-case letter first (blanks before it
    // aside), its number right after it without leading zeros, then a blank, a comment or
    // the line's end.
    bool plain = false;
    std::size_t end = 0;  // where the text after the number starts
};
Command commandOf(std::string_view l) {
    Command c;
    // Most lines: the plain letter and a one-digit number ("G1 X...").
    if (l.size() >= 2 && (l[0] == 'G' || l[0] == 'M' || l[0] == 'T') && isDigit(l[1]) &&
        (l.size() == 2 || l[2] == ' ' || l[2] == ';')) {
        c.letter = l[0];
        c.number = l[1] - '0';
        c.plain = true;
        c.end = 2;
        return c;
    }
    std::size_t at = 0;
    while (at < l.size() && isBlank(l[at])) ++at;
    bool plain = true;
    if (at + 1 < l.size() && (l[at] == 'N' || l[at] == 'n') && (isDigit(l[at + 1]) || l[at + 1] == '-')) {
        plain = false;
        at += 2;
        while (at < l.size() && isDigit(l[at])) ++at;
        while (at < l.size() && isBlank(l[at])) ++at;
    }
    if (at >= l.size()) return c;
    const char letter = l[at] >= 'a' && l[at] <= 'z' ? static_cast<char>(l[at] - 'a' + 'A') : l[at];
    if (letter != 'G' && letter != 'M' && letter != 'T') return c;
    c.letter = letter;
    plain = plain && l[at] == letter;
    const std::size_t numberAt = ++at;
    while (at < l.size() && isBlank(l[at])) ++at;
    c.end = at;
    if (at >= l.size() || !isDigit(l[at])) return c;
    plain = plain && at == numberAt && !(l[at] == '0' && at + 1 < l.size() && isDigit(l[at + 1]));
    int number = 0;
    for (; at < l.size() && isDigit(l[at]); ++at) number = std::min(number * 10 + (l[at] - '0'), 1000000);
    c.end = at;
    if (at < l.size() && l[at] == '.') return c;
    c.number = number;
    c.plain = plain && (at == l.size() || l[at] == ' ' || l[at] == ';');
    return c;
}

constexpr int kUnknownTool = -2;
// The tool a command selects: 0 or 1, kUnknownTool for a tool this printer does not have,
// -1 for a command that selects none.
int toolOf(const Command& c) {
    if (c.letter != 'T' || c.number < 0) return -1;
    return c.number <= 1 ? c.number : kUnknownTool;
}
bool isMoveCommand(const Command& c) { return c.letter == 'G' && c.number >= 0 && c.number <= 3; }

// Whether the words after a command (up to its comment) are written as the rewrite reads
// them: each an upper-case letter and a number read whole, with blanks between them.
bool plainWords(std::string_view l, std::size_t at) {
    const std::size_t end = std::min(l.find(';', at), l.size());
    while (at < end) {
        if (l[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t to = at + 1;
        while (to < end && l[to] != ' ') ++to;
        if (l[at] < 'A' || l[at] > 'Z' || to == at + 1 || !(isDigit(l[at + 1]) || l[at + 1] == '-' || l[at + 1] == '.'))
            return false;
        double v = 0.0;
        const auto r = std::from_chars(l.data() + at + 1, l.data() + to, v);
        if (r.ec != std::errc() || r.ptr != l.data() + to) return false;
        at = to;
    }
    return true;
}

// The words of a move line before its comment: where each number starts (kNone: absent).
struct MoveWords {
    std::size_t x = kNone, y = kNone, z = kNone, e = kNone, f = kNone;
};
MoveWords moveWords(std::string_view l) {
    MoveWords w;
    const char* s = l.data();
    const std::size_t n = l.size();
    // The word after the blank at i, if any; false at the comment.
    auto word = [&](std::size_t i) {
        if (s[i] == ';') return false;
        if (i + 1 < n) switch (s[i + 1]) {
                case 'X': w.x = i + 2; break;
                case 'Y': w.y = i + 2; break;
                case 'Z': w.z = i + 2; break;
                case 'E': w.e = i + 2; break;
                case 'F': w.f = i + 2; break;
                default: break;
            }
        return true;
    };
    // The blanks and the comment's mark found eight characters at a time: a move line is
    // read by every pass, the carrying pass's time is mostly this.
    std::size_t base = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kLow = 0x7f7f7f7f7f7f7f7fULL;
        auto zeroBytes = [](std::uint64_t y) {  // the top bit of each byte of y that is 0
            return ~(((y & kLow) + kLow) | y | kLow);
        };
        for (; base + 8 <= n; base += 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, s + base, 8);
            for (std::uint64_t found = zeroBytes(chunk ^ 0x2020202020202020ULL) | zeroBytes(chunk ^ 0x3b3b3b3b3b3b3b3bULL);
                 found != 0; found &= found - 1)
                if (!word(base + static_cast<std::size_t>(std::countr_zero(found)) / 8)) return w;
        }
    }
    for (std::size_t i = base; i < n; ++i)
        if ((s[i] == ' ' || s[i] == ';') && !word(i)) return w;
    return w;
}
// The number at the start of [p, end) as std::from_chars reads it, 0 where it reads none.
// A plain decimal ("-12.345") whose digits read as one whole number stay below 2^53 is that
// number (exact in a double) divided by a power of ten (exact up to 10^22): one division,
// rounded to nearest as from_chars rounds, at a fraction of its cost. Anything else (an
// exponent, more digits, no digits at all) is left to from_chars.
double readNumber(const char* p, const char* end) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* at = p;
    const bool negative = at < end && *at == '-';
    if (negative) ++at;
    unsigned long long digits = 0;
    const char* whole = at;
    for (; at < end && isDigit(*at); ++at) digits = digits * 10 + static_cast<unsigned>(*at - '0');
    std::ptrdiff_t count = at - whole, decimals = 0;
    if (at < end && *at == '.') {
        const char* fraction = ++at;
        for (; at < end && isDigit(*at); ++at) digits = digits * 10 + static_cast<unsigned>(*at - '0');
        decimals = at - fraction;
        count += decimals;
    }
    double v = 0.0;
    if (count > 0 && count <= 18 && digits < (1ULL << 53) && decimals <= 22 && !(at < end && (*at == 'e' || *at == 'E'))) {
        v = static_cast<double>(digits) / kPow10[decimals];
        if (negative) v = -v;
        if (kAssertions) {
            double general = 0.0;
            std::from_chars(p, end, general);
            QV_ASSERT(std::memcmp(&general, &v, sizeof v) == 0);
        }
        return v;
    }
    std::from_chars(p, end, v);
    return v;
}
// The number at at (its text ends at the first character no number has).
double wordNumber(std::string_view l, std::size_t at) { return readNumber(l.data() + at, l.data() + l.size()); }
// A coordinate of the state, read from its text the first time it is needed, as a line's
// word is read (a number that cannot be read is 0): the value depends on the text alone,
// not on when it is read.
double coordinate(double& v, std::string_view& text) {
    if (!text.empty()) {
        v = wordNumber(text, 0);
        text = {};
    }
    return v;
}

// A line as the line reader reads it, read once for every pass over it: the passes then go
// from record to record without reading the text again for the command and the words.
struct LineRecord {
    std::size_t next = 0;     // where the line after it begins (the line begins where the one before it ends)
    bool layerChange = false;
    bool plain = false;       // the command's (see Command)
    bool wordsRead = false;   // words holds the move's words (a line too long for it is read again)
    char letter = 0;          // the command's
    int number = -1;
    // A move's or G92's words: where each number starts from the line's start (kNoWord: absent).
    static constexpr std::uint16_t kNoWord = 0xffff;
    std::uint16_t words[5] = {kNoWord, kNoWord, kNoWord, kNoWord, kNoWord};  // X Y Z E F
};
using LineRecords = std::vector<LineRecord>;

// The line from from to next (the start of the line after it) as the line reader reads it:
// its end and the blanks before its command left off.
std::string_view recordedLine(std::string_view text, std::size_t from, std::size_t next) {
    if (next > from && text[next - 1] == '\n') --next;
    return withoutLeadingBlanks(withoutLineEnd(text.substr(from, next - from)));
}

// The records of the lines of text, read as forEachLine and commandOf read them.
LineRecords readLines(std::string_view text) {
    LineRecords records;
    records.reserve(text.size() / 24 + 1);
    forEachLine(text, [&](std::string_view line, std::size_t, std::size_t next) {
        line = withoutLeadingBlanks(line);
        LineRecord& r = records.emplace_back();
        r.next = next;
        r.layerChange = isLayerChange(line);
        if (r.layerChange || (!line.empty() && line[0] == ';')) return true;
        const Command c = commandOf(line);
        r.letter = c.letter;
        r.number = c.number;
        r.plain = c.plain;
        if (c.plain && c.letter == 'G' && (isMoveCommand(c) || c.number == 92) && line.size() < LineRecord::kNoWord) {
            const MoveWords w = moveWords(line);
            const std::size_t at[5] = {w.x, w.y, w.z, w.e, w.f};
            for (int k = 0; k < 5; ++k)
                r.words[k] = at[k] == kNone ? LineRecord::kNoWord : static_cast<std::uint16_t>(at[k]);
            r.wordsRead = true;
        }
        return true;
    });
    return records;
}

// The move's words of a recorded line.
MoveWords recordedWords(const LineRecord& r, std::string_view line) {
    if (!r.wordsRead) return moveWords(line);
    auto at = [](std::uint16_t v) { return v == LineRecord::kNoWord ? kNone : std::size_t{v}; };
    MoveWords w;
    w.x = at(r.words[0]);
    w.y = at(r.words[1]);
    w.z = at(r.words[2]);
    w.e = at(r.words[3]);
    w.f = at(r.words[4]);
    QV_ASSERT(w.x == moveWords(line).x && w.y == moveWords(line).y && w.z == moveWords(line).z &&
              w.e == moveWords(line).e && w.f == moveWords(line).f);
    return w;
}

// Whether the lines laid from record first of text (beginning at from) to the next layer
// change cover less than area mm^2, with the head at (x, y) and the E axis at e to begin
// with. Stops reading as soon as they cover more: a small layer is read twice, a large one
// hardly.
bool smallLayer(std::string_view text, const LineRecords& records, std::size_t first, std::size_t from, double x,
                double y, double e, double area, double width) {
    double covered = 0.0;
    for (std::size_t i = first; i < records.size(); from = records[i++].next) {
        const LineRecord& r = records[i];
        if (r.layerChange) break;
        // Another tool's E axis: its first line laid counts.
        if (r.letter == 'T' && r.number >= 0) e = -std::numeric_limits<double>::infinity();
        if (!r.plain || r.letter != 'G' || (r.number > 1 && r.number != 92)) continue;
        const std::string_view line = recordedLine(text, from, r.next);
        const MoveWords w = recordedWords(r, line);
        if (r.number == 92) {
            if (w.e != kNone) e = wordNumber(line, w.e);
            continue;
        }
        const double nx = w.x != kNone ? wordNumber(line, w.x) : x;
        const double ny = w.y != kNone ? wordNumber(line, w.y) : y;
        if (w.e != kNone) {
            const double ne = wordNumber(line, w.e);
            if (ne > e && !std::isnan(x) && !std::isnan(y)) covered += std::hypot(nx - x, ny - y) * width;
            e = ne;
            if (covered >= area) return false;
        }
        x = nx;
        y = ny;
    }
    return covered > 0.0;
}

// The text a writing pass makes. A pass that only carries the state has none: every piece
// of text it is given is dropped.
class Output {
public:
    explicit Output(std::string* text) : _text(text) {}
    bool writing() const { return _text != nullptr; }
    Output& operator<<(std::string_view s) {
        if (_text) _text->append(s);
        return *this;
    }
    Output& operator<<(char c) {
        if (_text) *_text += c;
        return *this;
    }
    // A coordinate or an E value with the given number of decimals.
    Output& fixed(double v, int decimals) {
        if (_text) appendFixed(*_text, v, decimals);
        return *this;
    }
    // A feed rate (mm/min) to a thousandth, without trailing zeros.
    Output& feed(double v) {
        if (_text) appendFeed(*_text, v);
        return *this;
    }
    // A line of the purge, written as printf writes it.
    template <typename... V>
    Output& printf(const char* format, V... v) {
        if (_text) {
            char t[160];
            std::snprintf(t, sizeof t, format, v...);
            *_text += t;
        }
        return *this;
    }

private:
    std::string* _text;
};
// Whether (x, y) (mm) lies in the zone.
bool pointIn(const BodyZone& b, double x, double y) {
    if (x < b.minX || x > b.maxX || y < b.minY || y > b.maxY) return false;
    const double ax = x * 1000.0, ay = y * 1000.0;
    bool inside = false;
    for (const IntPath& p : b.area)
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const double cx = static_cast<double>(p[j].X), cy = static_cast<double>(p[j].Y);
            const double dx = static_cast<double>(p[i].X), dy = static_cast<double>(p[i].Y);
            if ((dy > ay) != (cy > ay) && ax < (cx - dx) * (ay - dy) / (cy - dy) + dx) inside = !inside;
        }
    return inside;
}

// Whether the straight move from (x0, y0) to (x1, y1) (mm) meets the body's area: crosses
// one of its sides or lies in it.
bool moveMeets(const BodyZone& b, double x0, double y0, double x1, double y1) {
    if (std::max(x0, x1) < b.minX || std::min(x0, x1) > b.maxX || std::max(y0, y1) < b.minY ||
        std::min(y0, y1) > b.maxY)
        return false;
    const double ax = x0 * 1000.0, ay = y0 * 1000.0, bx = x1 * 1000.0, by = y1 * 1000.0;
    auto side = [](double px, double py, double qx, double qy, double rx, double ry) {
        const double t = (qx - px) * (ry - py) - (qy - py) * (rx - px);
        return (t > 0.0) - (t < 0.0);
    };
    for (const IntPath& p : b.area)
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const double cx = static_cast<double>(p[j].X), cy = static_cast<double>(p[j].Y);
            const double dx = static_cast<double>(p[i].X), dy = static_cast<double>(p[i].Y);
            if (side(ax, ay, bx, by, cx, cy) * side(ax, ay, bx, by, dx, dy) <= 0 &&
                side(cx, cy, dx, dy, ax, ay) * side(cx, cy, dx, dy, bx, by) <= 0)
                return true;
        }
    // Crossing no side, the move lies wholly in the area or wholly out of it.
    return pointIn(b, x0, y0);
}


// What the rewrite carries from line to line: all that one line leaves for the lines after
// it, whether they are written or not.
struct RewriteState {
    bool inStart = true;
    bool layerChange = false;
    double layerZ = -1.0;
    int tool = 0;
    double engineE[2] = {0.0, 0.0};  // per tool
    // The text of the current tool's E when it was not read yet: a pass that only carries the
    // state reads a line's E only where whether the line lays changes the state.
    std::string_view eText;
    double base[2] = {0.0, 0.0};
    bool firstLayer = false;  // the layer is a body's first: its extrusion is scaled
    double added = 0.0;       // material the scaling added to the current tool's E so far
    // The head in x and y and the engine's feed rate (mm/min) (NaN: not given yet), and
    // whether the feed is a speed of laying.
    double x = std::nan(""), y = std::nan(""), feed = std::nan("");
    // The text of x and y when they were not read yet (most lines' are never needed).
    std::string_view xText, yText;
    bool printFeed = false;
    bool overhang = false;    // the lines are an overhanging wall's (the engine's last ";TYPE:")
    double printZ = 0.0;      // the layer's top
    double nozzleZ = 0.0;     // where the engine's last Z move left the nozzle
    // Bodies printed one after another: how high each stands (the top of the last layer laid
    // in it), and whether this layer's body is found yet.
    std::vector<double> bodyTops;
    bool bodyFound = false;
    unsigned toolsBefore = 0; // the tools (bits) that laid lines in the layer below
    unsigned toolsNow = 0;    // and in this layer so far
    unsigned leftOnce = 0;    // tools a change has left (the engine retracted them then)
};

// What only the text needs: the speed each line is written at. It starts anew at every
// layer change, where every stretch but the first begins, so a stretch is written from the
// carried state alone.
struct WritingState {
    bool slowLayer = false;  // the layer's lines are laid slower
    // The feed the printer should have and the one it was last given (NaN: none).
    double want = std::nan(""), have = std::nan("");
    double laidInRun = 0.0;  // mm laid since the last travel
};

// Keeps the number of the word at at as text, to be read when it is needed; a word with no
// text at all (the line ends after its letter) reads 0 at once, as the text kept stands for
// a number not read yet only while it is not empty.
void keepWord(double& v, std::string_view& text, std::string_view line, std::size_t at) {
    text = line.substr(at);
    if (text.empty()) v = 0.0;
}

// The current tool's E, read from its text the first time it is needed (as a line's E is read).
double currentE(RewriteState& st) {
    if (!st.eText.empty()) {
        st.engineE[st.tool] = wordNumber(st.eText, 0);
        st.eText = {};
    }
    return st.engineE[st.tool];
}

#ifndef NDEBUG
// Whether two states are the same, the head's place read from its text where it was not yet.
bool sameState(RewriteState a, RewriteState b) {
    auto same = [](double p, double q) { return p == q || (std::isnan(p) && std::isnan(q)); };
    currentE(a);
    currentE(b);
    coordinate(a.x, a.xText);
    coordinate(a.y, a.yText);
    coordinate(b.x, b.xText);
    coordinate(b.y, b.yText);
    return a.inStart == b.inStart && a.layerChange == b.layerChange && same(a.layerZ, b.layerZ) && a.tool == b.tool &&
           same(a.engineE[0], b.engineE[0]) && same(a.engineE[1], b.engineE[1]) && same(a.base[0], b.base[0]) &&
           same(a.base[1], b.base[1]) && a.firstLayer == b.firstLayer && same(a.added, b.added) && same(a.x, b.x) &&
           same(a.y, b.y) && same(a.feed, b.feed) && a.printFeed == b.printFeed && a.overhang == b.overhang &&
           same(a.printZ, b.printZ) && same(a.nozzleZ, b.nozzleZ) && a.bodyTops == b.bodyTops &&
           a.bodyFound == b.bodyFound && a.toolsBefore == b.toolsBefore && a.toolsNow == b.toolsNow &&
           a.leftOnce == b.leftOnce;
}
#endif

// The purge after a change of tool (see ToolChangeRules), right after the change: E counts
// from 0 there, and counts from 0 again after it. The head starts at (x, y) (NaN: not
// known) and goes back there; where it does not know where it started it stays at the
// purge's end. Gives where the head stops in x and y.
std::pair<double, double> appendPurge(Output& out, const RewriteState& st, const ToolChangeRules& c, double x,
                                      double y) {
    const bool known = !std::isnan(x) && !std::isnan(y);
    // Where the head stops is all a pass that only carries the state takes from the purge.
    if (known && !out.writing()) return {x, y};
    const double startX = c.spotX + c.purgeRadius, startY = c.spotY;
    // Round the circle in chords of a 32nd of a turn, the last one short.
    constexpr double kTurn = 2.0 * M_PI / 32.0;
    const double chord = 2.0 * c.purgeRadius * std::sin(kTurn / 2.0);
    std::vector<std::pair<double, double>> circle;
    double laid = 0.0, angle = 0.0;
    while (laid < c.purgeLength - 1e-9) {
        const double len = std::min(chord, c.purgeLength - laid);
        angle += len < chord ? 2.0 * std::asin(len / (2.0 * c.purgeRadius)) : kTurn;
        laid += len;
        circle.push_back({c.spotX + c.purgeRadius * std::cos(angle), c.spotY + c.purgeRadius * std::sin(angle)});
    }
    const std::pair<double, double> end = circle.empty() ? std::pair{startX, startY} : circle.back();
    // High enough over every body the way there, round and back crosses that may stand
    // taller than the purge's lift above the layer.
    double z = std::max(st.printZ + c.purgeLift, st.nozzleZ);
    for (const StandingBody& b : c.bodies) {
        const std::size_t k = static_cast<std::size_t>(&b - c.bodies.data());
        const double over = (k < st.bodyTops.size() ? st.bodyTops[k] : 0.0) + c.purgeLift;
        if (over <= z) continue;
        bool meets =
            known && (moveMeets(b.purge, x, y, startX, startY) || moveMeets(b.purge, end.first, end.second, x, y));
        for (std::size_t i = 0; i < circle.size() && !meets; ++i) {
            const auto& from = i == 0 ? std::pair{startX, startY} : circle[i - 1];
            meets = moveMeets(b.purge, from.first, from.second, circle[i].first, circle[i].second);
        }
        if (meets) z = over;
    }
    const double travel = c.travelSpeed * 60.0, rise = c.zSpeed * 60.0;
    out.printf("G1 Z%.3f F%.0f\n", std::min(z, c.topZ), rise);
    out.printf("G1 X%.3f Y%.3f F%.0f\n", startX, startY, travel);
    const double prime = (st.leftOnce & (1u << st.tool)) != 0 ? c.toolchangeRetract[st.tool] : 0.0;
    double e = prime;
    if (prime > 0.0) out.printf("G1 E%.5f F%.0f\n", e, c.primeSpeed * 60.0);
    laid = 0.0;
    for (std::size_t k = 0; k < circle.size(); ++k) {
        const double len = std::min(chord, c.purgeLength - laid);
        laid += len;
        e += len * c.ePerMm;
        // As printf writes "G1 X%.3f Y%.3f E%.5f" (to_chars's fixed form is printf's), at a
        // fraction of its cost: a purge is hundreds of these lines.
        out << "G1 X";
        out.fixed(circle[k].first, 3) << " Y";
        out.fixed(circle[k].second, 3) << " E";
        out.fixed(e, 5);
        if (k == 0) out.printf(" F%.0f", c.purgeSpeed * 60.0);
        out << '\n';
    }
    if (prime > 0.0) out.printf("G1 E%.5f F%.0f\n", e - prime, c.primeSpeed * 60.0);
    out << "G92 E0\n";
    if (known) out.printf("G1 X%.3f Y%.3f F%.0f\n", x, y, travel);
    out.printf("G1 Z%.3f F%.0f\n", st.nozzleZ, rise);
    return known ? std::pair{x, y} : end;
}
// The rules a rewrite follows, the same for every line.
struct RewriteRules {
    const std::map<long long, double>& thicknessAt;
    const FirstLayerExtrusion& first;
    const LayingSpeeds& speeds;
    const ToolChangeRules& change;
    bool ramps() const { return speeds.startRatio < 1.0 && speeds.startDistance > 0.0; }
    bool slows() const { return speeds.slowArea > 0.0 && speeds.slowRate != 1.0; }
    bool capsOverhangs() const { return speeds.overhangFeed > 0.0; }
    bool sharesNewColours() const { return change.interfaceSpeed != 1.0; }
    // Whether the printer's feed may differ from the engine's for a move that gives none.
    bool setsFeeds() const { return ramps() || slows() || capsOverhangs() || sharesNewColours(); }
};
// The rewrite over a stretch of the engine's G-code, from the state st on: the stretch's line
// records (readLines) and one handler per kind of line, line by line in place (the engine's
// G-code runs to tens of MB). A writing pass makes the text; a pass without text only carries the state, through
// the same handlers, so both leave the same state after the same lines. What only the text
// needs (the read-ahead of a layer's area, where a line is cut while its run rises, a
// travel's rise over a body) is the writing pass's alone.
class LineRewriter {
public:
    LineRewriter(const RewriteRules& rules, RewriteState& st, std::string* out) : _rules(rules), _st(st), _out(out) {}

    // Reads the lines of text, recorded in records; atLayerChange(start) is called before
    // each layer change is read, with the state the layer change meets.
    template <typename AtLayerChange>
    void rewrite(std::string_view text, const LineRecords& records, AtLayerChange&& atLayerChange) {
        _text = text;
        _records = &records;
        std::size_t from = 0;
        for (std::size_t i = 0; i < records.size(); from = records[i++].next) {
            const LineRecord& r = records[i];
            if (r.layerChange) {
                atLayerChange(from);
                layerChange(i + 1, r.next);
            } else {
                handle(recordedLine(text, from, r.next), r);
            }
        }
    }
    void rewrite(std::string_view text, const LineRecords& records) {
        rewrite(text, records, [](std::size_t) {});
    }

private:
    static bool startsWith(std::string_view l, std::string_view p) { return l.substr(0, p.size()) == p; }
    static double number(std::string_view t) { return readNumber(t.data(), t.data() + t.size()); }

    void handle(std::string_view line, const LineRecord& r) {
        if (!line.empty() && line[0] == ';') {
            // The engine stamps its output with the time of day; the same job gives the same file.
            if (startsWith(line, "; generated by")) return;
            if (_st.layerChange && startsWith(line, ";Z:")) return layerTop(line);
            if (startsWith(line, ";TYPE:")) return lineType(line);
            if (startsWith(line, ";HEIGHT:")) return height(line);
            return copy(line);  // a comment has no command
        }
        Command c;
        c.letter = r.letter;
        c.number = r.number;
        c.plain = r.plain;
        if (c.letter == 'T') {
            // Any other tool is refused before the rewrite (unknownToolChange); should one
            // reach it, it is left as it stands rather than taken for one of the two.
            if (const int tool = toolOf(c); tool == 0 || tool == 1) return toolChange(tool);
        } else if (c.letter == 'G') {
            if (c.number == 28 && !_st.inStart) return;
            // A move or a setting of E not written plainly is refused before the rewrite
            // (unreadableMove); should one reach it, it is left as it stands.
            if (c.plain && c.number == 92) return setE(line, recordedWords(r, line));
            if (c.plain && isMoveCommand(c)) return move(line, recordedWords(r, line), c.number >= 2);
        }
        copy(line);
    }

    void copy(std::string_view line) { _out << line << '\n'; }

    // The feed the engine's changed: the one the printer should have follows (for the text).
    void feedChanged() {
        if (_out.writing()) _w.want = wanted();
    }

    // A slowed line is never slower than the slowest feed, nor than it was.
    double slowed(double feed) const {
        const LayingSpeeds& s = _rules.speeds;
        return std::max(feed * s.slowRate, std::min(feed, s.slowestFeed));
    }
    // The feed the printer gets for the engine's: a speed of laying is slowed on a small layer
    // and cut to the colour-change share on a new colour's first layer: the slower of the
    // two, never both.
    double wanted() const {
        if (!_st.printFeed) return _st.feed;
        double f = _w.slowLayer ? slowed(_st.feed) : _st.feed;
        const double share = _rules.change.interfaceSpeed;
        if (share != 1.0 && _st.toolsBefore != 0 && (_st.toolsBefore & (1u << _st.tool)) == 0)
            f = std::min(f, _st.feed * share);
        if (_st.overhang && _rules.capsOverhangs()) f = std::min(f, _rules.speeds.overhangFeed);
        return f;
    }

    // A line laid (E forward by laid while moving in x or y, or not: xy) by the current tool.
    // In a first layer it puts down the scaled material (retractions and their refills stay
    // as they are), and the tool lays in this layer: the layer above is no new colour's first.
    void lay(double laid, bool xy) {
        if (!(laid > 0.0 && xy)) return;
        if (_st.firstLayer) _st.added += laid * (_rules.first.scale - 1.0);
        _st.toolsNow |= 1u << _st.tool;
    }

    // E continues from 0 after each tool change: the engine's value less its base, with what
    // the first layer's scaling added.
    double printedE(double engineE) const { return engineE - _st.base[_st.tool] + _st.added; }
    // The current tool's E.
    double engineE() { return currentE(_st); }

    // The layer change recorded before record next, the next line beginning at from.
    void layerChange(std::size_t next, std::size_t from) {
        // What the first layer's scaling added is given back before the next layer: from
        // here on the E axis reads the engine's own values again.
        if (_st.added != 0.0) {
            _st.added = 0.0;
            _out << "G92 E";
            _out.fixed(printedE(engineE()), 5) << '\n';
        }
        _st.firstLayer = false;
        _st.toolsBefore = _st.inStart ? 0u : _st.toolsNow;
        _st.toolsNow = 0;
        _st.bodyFound = false;
        _st.inStart = false;
        _st.layerChange = true;
        if (!_out.writing()) return;
        // Whether the layer is small is read ahead; the feed is given again before the
        // layer's first move without one.
        _w = WritingState{};
        _w.slowLayer = _rules.slows() && smallLayer(_text, *_records, next, from, coordinate(_st.x, _st.xText), coordinate(_st.y, _st.yText),
                                                    engineE(), _rules.speeds.slowArea,
                                                    _rules.speeds.lineWidth);
        _w.want = wanted();
    }

    // The kind of the lines that follow: an overhanging wall's are laid no faster than its speed.
    void lineType(std::string_view line) {
        const bool overhang = line == ";TYPE:Overhang perimeter";
        if (overhang != _st.overhang) {
            _st.overhang = overhang;
            feedChanged();
        }
        copy(line);
    }

    void layerTop(std::string_view line) {
        _st.layerZ = _st.printZ = number(line.substr(3));
        const FirstLayerExtrusion& first = _rules.first;
        _st.firstLayer = first.scale != 1.0 && std::find(first.tops.begin(), first.tops.end(),
                                                         std::llround(_st.layerZ * 1000.0)) != first.tops.end();
    }

    void height(std::string_view line) {
        // Only the height right after a layer change starts a layer; bridges inside a layer
        // report their own heights too.
        if (!_st.layerChange) return;
        // The engine gives the step from the plate's previous layer top, which for bodies
        // whose layers end at different heights is not the layer's thickness: the thickness
        // comes from the layer tops it was given where it can.
        double h = number(line.substr(8));
        const auto known = _rules.thicknessAt.find(std::llround(_st.layerZ * 1000.0));
        if (known != _rules.thicknessAt.end()) h = known->second;
        _st.layerZ = -1.0;
        _out.printf(";layer:%.3f\n", std::round(h * 1000.0) / 1000.0);
        _st.layerChange = false;
    }

    void toolChange(int tool) {
        // A change after the start: the engine retracted the tool it leaves.
        const bool changed = !_st.inStart;
        if (changed) _st.leftOnce |= 1u << _st.tool;
        engineE();  // the tool left keeps its E
        _st.tool = tool;
        _out << (tool == 1 ? "M108 T1\nG92 E0\n" : "M108 T0\nG92 E0\n");
        if (changed && _rules.change.purgeLength > 0.0) {
            // The head comes back where it left the print (or, where that was never given,
            // stops at the purge's end), at the purge's feed: the engine's next line laid
            // starts a run, and its feed is given again before its next move.
            const double x = coordinate(_st.x, _st.xText), y = coordinate(_st.y, _st.yText);
            std::tie(_st.x, _st.y) = appendPurge(_out, _st, _rules.change, x, y);
            _w.laidInRun = 0.0;
            _w.have = _rules.change.zSpeed * 60.0;
        }
        feedChanged();
        _st.base[_st.tool] = engineE();
        _st.added = 0.0;
    }

    void setE(std::string_view line, const MoveWords& w) {
        const std::size_t at = w.e;
        if (at != kNone) {
            _st.engineE[_st.tool] = wordNumber(line, at);
            _st.eText = {};
            _st.base[_st.tool] = 0.0;
            _st.added = 0.0;
        }
        copy(line);
    }

    // A straight move, or an arc (G2, G3): the same rules of speed and material, but an arc
    // is laid whole, and always moves the head (a full circle ends where it began).
    void move(std::string_view line, const MoveWords& w, bool arc) {
        const bool xy = arc || w.x != kNone || w.y != kNone;
        // Whether a line lays changes the state only while its feed, the feed's kind, the
        // first layer's scaling, the tools laying in the layer or the layer's body may change
        // with it: elsewhere a pass that only carries the state keeps the line's E as text.
        const bool readE =
            w.e != kNone && (_out.writing() || (xy && (w.f != kNone || !_st.printFeed || _st.firstLayer ||
                                                        (_st.toolsNow & (1u << _st.tool)) == 0 ||
                                                        (!_st.bodyFound && !_rules.change.bodies.empty()))));
        const double was = readE || _out.writing() ? engineE() : 0.0;
        const double v = readE ? wordNumber(line, w.e) : was;
        const double laid = v - was;
        const bool laying = laid > 0.0 && xy;
        if (w.f != kNone) {
            _st.feed = wordNumber(line, w.f);
            // A feed on a line of its own or on a line laid is a speed of laying.
            _st.printFeed = laying || (!xy && w.e == kNone && w.z == kNone);
            feedChanged();
        } else if (laying && !_st.printFeed) {
            // A line laid at the feed a refill or a travel set (the engine gives no feed again
            // when the laying speed is the same): that feed is now a speed of laying.
            _st.printFeed = true;
            feedChanged();
        }
        // The engine moves in Z on lines of their own; the purge goes back to that Z.
        if (w.z != kNone && w.e == kNone && !xy) _st.nozzleZ = wordNumber(line, w.z);
        const double before = printedE(was);
        if (laying && !_st.bodyFound && !_rules.change.bodies.empty()) findBody(line, w);
        lay(laid, xy);
        const double after = printedE(v);
        if (readE) {
            _st.engineE[_st.tool] = v;
        } else if (w.e != kNone) {
            keepWord(_st.engineE[_st.tool], _st.eText, line, w.e);
        }
        if (_out.writing()) writeMove(line, w, arc, laying, xy, before, after);
        if (w.x != kNone) keepWord(_st.x, _st.xText, line, w.x);
        if (w.y != kNone) keepWord(_st.y, _st.yText, line, w.y);
    }

    // The body a layer of bodies printed one after another is laid in: the first one that a
    // line laid in the layer ends in. It stands as high as the layer from here on.
    void findBody(std::string_view line, const MoveWords& w) {
        const std::vector<StandingBody>& bodies = _rules.change.bodies;
        const double x = w.x != kNone ? wordNumber(line, w.x) : coordinate(_st.x, _st.xText);
        const double y = w.y != kNone ? wordNumber(line, w.y) : coordinate(_st.y, _st.yText);
        if (std::isnan(x) || std::isnan(y)) return;
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            if (!pointIn(bodies[k].own, x, y)) continue;
            _st.bodyFound = true;
            if (_st.bodyTops.size() <= k) _st.bodyTops.resize(k + 1, 0.0);
            _st.bodyTops[k] = std::max(_st.bodyTops[k], _st.printZ);
            return;
        }
    }

    // The text of a move: a travel lower than a body standing in its way goes over it and
    // comes back down; a line laid while its run rises to its speed is cut into its steps.
    void writeMove(std::string_view line, const MoveWords& w, bool arc, bool laying, bool xy, double before,
                   double after) {
        const double over = xy && w.e == kNone && w.z == kNone ? travelHeight(line, w) : 0.0;
        if (over > 0.0) {
            const double f = !std::isnan(_w.want) ? _w.want : _st.feed;
            _out.printf("G1 Z%.3f F%.0f\n", over, _rules.change.zSpeed * 60.0);
            if (w.f == kNone) {
                _out << "G1 F";
                _out.feed(f) << '\n';
            }
            _w.have = f;
        }
        double length = 0.0;
        if (!arc && _rules.ramps() && laying && _w.laidInRun < _rules.speeds.startDistance)
            length = writeRising(line, w, before, after);
        else
            writeLine(line, w, after);
        if (over > 0.0) {
            _out.printf("G1 Z%.3f F%.0f\n", _st.nozzleZ, _rules.change.zSpeed * 60.0);
            _out << "G1 F";
            _out.feed(!std::isnan(_w.have) ? _w.have : _st.feed) << '\n';
        }
        if (arc) {
            // An arc's length is not read: it neither starts nor ends a run.
        } else if (laying) {
            _w.laidInRun += length;
        } else if (xy || w.z != kNone) {
            _w.laidInRun = 0.0;
        }
    }

    // The height a travel must rise to (0: none): kTravelRise over the tallest body it
    // crosses that stands taller than the nozzle (only bodies printed one after another
    // do).
    double travelHeight(std::string_view line, const MoveWords& w) {
        const ToolChangeRules& c = _rules.change;
        double tallest = 0.0;
        for (double top : _st.bodyTops) tallest = std::max(tallest, top);
        if (tallest <= _st.nozzleZ + 1e-6) return 0.0;
        const double x0 = coordinate(_st.x, _st.xText), y0 = coordinate(_st.y, _st.yText);
        const double x1 = w.x != kNone ? wordNumber(line, w.x) : x0;
        const double y1 = w.y != kNone ? wordNumber(line, w.y) : y0;
        if (std::isnan(x0) || std::isnan(y0) || (std::isnan(_w.want) && std::isnan(_st.feed))) return 0.0;
        double z = 0.0;
        for (std::size_t k = 0; k < c.bodies.size() && k < _st.bodyTops.size(); ++k) {
            const double standing = _st.bodyTops[k];
            if (standing > _st.nozzleZ + 1e-6 && standing + kTravelRise > z &&
                moveMeets(c.bodies[k].travel, x0, y0, x1, y1))
                z = standing + kTravelRise;
        }
        return std::min(z, c.topZ);
    }

    // A line laid while its run rises to its speed: in pieces, each at the speed of the
    // step of the run it lies in (or as it stands when its start is not known). Gives its length.
    double writeRising(std::string_view line, const MoveWords& w, double before, double after) {
        const LayingSpeeds& s = _rules.speeds;
        const double x0 = coordinate(_st.x, _st.xText), y0 = coordinate(_st.y, _st.yText);
        const double nx = w.x != kNone ? wordNumber(line, w.x) : x0;
        const double ny = w.y != kNone ? wordNumber(line, w.y) : y0;
        const double length = !std::isnan(x0) && !std::isnan(y0) ? std::hypot(nx - x0, ny - y0) : 0.0;
        if (!(length > 0.0) || std::isnan(_w.want)) {
            writeLine(line, w, after);
            return length;
        }
        const double step = s.startDistance / LayingSpeeds::kStartSteps;
        for (double at = _w.laidInRun, end = _w.laidInRun + length; at < end - 1e-9;) {
            // A step's end met within a micrometre is met: no piece of nothing.
            const double k = std::floor(at / step + 1e-6);
            double to = k < LayingSpeeds::kStartSteps ? std::min(end, (k + 1.0) * step) : end;
            if (end - to < 1e-3) to = end;
            const double t = (to - _w.laidInRun) / length;
            const double f = k < LayingSpeeds::kStartSteps
                                 ? _w.want * (s.startRatio + (1.0 - s.startRatio) * k / LayingSpeeds::kStartSteps)
                                 : _w.want;
            _out << "G1 X";
            _out.fixed(x0 + t * (nx - x0), 3) << " Y";
            _out.fixed(y0 + t * (ny - y0), 3) << " E";
            _out.fixed(before + t * (after - before), 5) << " F";
            _out.feed(f) << '\n';
            _w.have = f;
            at = to;
        }
        return length;
    }

    // A move with its E and feed as the printer gets them, its feed given first when the
    // printer's differs from the one it should have.
    void writeLine(std::string_view line, const MoveWords& w, double after) {
        if (_rules.setsFeeds() && w.f == kNone && !std::isnan(_w.want) && _w.have != _w.want) {
            _out << "G1 F";
            _out.feed(_w.want) << '\n';
        }
        std::size_t copied = 0;
        auto replace = [&](std::size_t at, auto write) {
            _out << line.substr(copied, at - copied);
            write();
            copied = wordEnd(line, at);
        };
        const bool newFeed = w.f != kNone && _w.want != _st.feed;
        if (w.e != kNone && (!newFeed || w.e < w.f)) replace(w.e, [&] { _out.fixed(after, 5); });
        if (newFeed) replace(w.f, [&] { _out.feed(_w.want); });
        if (w.e != kNone && newFeed && w.e > w.f) replace(w.e, [&] { _out.fixed(after, 5); });
        _out << line.substr(copied) << '\n';
        if (w.f != kNone || !std::isnan(_w.want)) _w.have = _w.want;
    }

    // Where the word whose number starts at at ends.
    static std::size_t wordEnd(std::string_view line, std::size_t at) {
        while (at < line.size() && line[at] != ' ' && line[at] != ';') ++at;
        return at;
    }

    const RewriteRules& _rules;
    RewriteState& _st;
    Output _out;
    WritingState _w;
    std::string_view _text;  // the text read and its records
    const LineRecords* _records = nullptr;
};

// The first line of the text (without its line end) for which verdict says true, or the
// first for which it says false to stop; empty when none.
template <typename Verdict>
std::string firstLineFound(std::string_view text, Verdict verdict) {
    std::string found;
    forEachLine(text, [&](std::string_view line, std::size_t, std::size_t) {
        const std::optional<bool> v = verdict(line);
        if (v && *v) found = std::string(line);
        return !v;
    });
    return found;
}

}  // namespace

std::string unknownToolChange(std::string_view engine) {
    return firstLineFound(engine, [](std::string_view line) -> std::optional<bool> {
        if (toolOf(commandOf(line)) == kUnknownTool) return true;
        return std::nullopt;
    });
}

std::string unreadableMove(std::string_view engine) {
    return firstLineFound(engine, [](std::string_view line) -> std::optional<bool> {
        const Command c = commandOf(line);
        if ((isMoveCommand(c) || (c.letter == 'G' && c.number == 92)) && !(c.plain && plainWords(line, c.end)))
            return true;
        return std::nullopt;
    });
}

std::string moveBeforeAnyFeed(std::string_view engine) {
    return firstLineFound(engine, [](std::string_view line) -> std::optional<bool> {
        const Command c = commandOf(line);
        if (!isMoveCommand(c)) return std::nullopt;
        // The feed is kept from line to line: once given, every later move has one. The
        // printer reads an F in either case.
        const std::string_view words = line.substr(c.end, line.find(';', c.end) - c.end);
        return words.find_first_of("Ff") == kNone;
    });
}

std::vector<std::string> rewriteGcodeInPieces(std::string_view engine, const std::map<long long, double>& thicknessAt,
                                              std::size_t pieceBytes, const FirstLayerExtrusion& first,
                                              const LayingSpeeds& speeds, const ToolChangeRules& change) {
    // Each stretch's lines are read into records side by side (a reading needs no state);
    // one pass in order carries the state through the records of the whole text, writing
    // nothing, and hands it over where each stretch begins (at the first layer change
    // pieceBytes or more after the start of the stretch before); each stretch is written as
    // soon as its state is there, side by side with the others and with the pass, from the
    // state it truly starts in and the same records, by the same handlers.
    pieceBytes = std::max<std::size_t>(pieceBytes, 1);
    const RewriteRules rules{thicknessAt, first, speeds, change};
    const std::vector<std::size_t> starts = stretchStarts(engine, pieceBytes);
    const std::size_t count = starts.size();
    auto stretch = [&](std::size_t k) {
        const std::size_t from = starts[k], to = k + 1 < count ? starts[k + 1] : engine.size();
        return engine.substr(from, to - from);
    };
    // records[k]: the lines of stretch k, there once read[k] is kRead; whoever finds it
    // kUnread reads it (the carrying pass too, so it never waits for a reading no one does).
    // Dropped once both the carrying pass and the writer are done with it.
    enum : int { kUnread, kReading, kRead };
    std::vector<LineRecords> records(count);
    std::vector<std::atomic<int>> read(count);
    std::vector<std::atomic<int>> users(count);
    for (std::size_t k = 0; k < count; ++k) {
        read[k].store(kUnread, std::memory_order_relaxed);
        users[k].store(2, std::memory_order_relaxed);
    }
    auto readStretch = [&](std::size_t k) {
        for (int r = read[k].load(std::memory_order_acquire); r != kRead; r = read[k].load(std::memory_order_acquire)) {
            if (r == kReading) {
                read[k].wait(r, std::memory_order_acquire);
                continue;
            }
            if (!read[k].compare_exchange_strong(r, kReading, std::memory_order_acquire)) continue;
            try {
                records[k] = readLines(stretch(k));
            } catch (...) {
                read[k].store(kUnread, std::memory_order_release);  // for another to read
                read[k].notify_all();
                throw;
            }
            read[k].store(kRead, std::memory_order_release);
            read[k].notify_all();
            return;
        }
    };
    auto done = [&](std::size_t k) {
        if (users[k].fetch_sub(1, std::memory_order_acq_rel) == 1) LineRecords().swap(records[k]);
    };
    // states[k]: the state stretch k starts in, there once ready is above k; states[count]:
    // the state at the text's end.
    std::vector<RewriteState> states(count + 1);
    std::atomic<std::size_t> ready{1};
    auto carry = [&] {
        RewriteState st;
        for (std::size_t k = 0; k < count; ++k) {
            readStretch(k);
            if (k > 0) {
                states[k] = st;
                ready.store(k + 1, std::memory_order_release);
                ready.notify_all();
                // A stretch begins at a layer change as the line reader reads one.
                assert(!records[k].empty() && records[k].front().layerChange);
            }
            LineRewriter(rules, st, nullptr).rewrite(stretch(k), records[k], [&](std::size_t at) {
                // The cuts found by the mark are the line reader's layer changes.
                assert(at == 0 || at < pieceBytes);
                (void)at;
            });
            done(k);
        }
        states[count] = st;
        ready.store(count + 1, std::memory_order_release);
        ready.notify_all();
    };
    auto await = [&](std::size_t k) {
        for (std::size_t r = ready.load(std::memory_order_acquire); r <= k; r = ready.load(std::memory_order_acquire))
            ready.wait(r, std::memory_order_acquire);
    };
    std::thread carrier;
    try {
        carrier = std::thread(carry);
    } catch (const std::system_error&) {
        carry();
    }
    // The tasks in the order they are taken: the readings run ahead of the writings by
    // twice the processors, so that few stretches' records are kept at once.
    std::vector<std::size_t> tasks;  // k: read stretch k; count + k: write it
    tasks.reserve(2 * count);
    const std::size_t ahead = std::min<std::size_t>(count, 2 * std::max(1u, std::thread::hardware_concurrency()));
    for (std::size_t k = 0; k < ahead; ++k) tasks.push_back(k);
    for (std::size_t k = 0; k < count; ++k) {
        tasks.push_back(count + k);
        if (k + ahead < count) tasks.push_back(k + ahead);
    }
    std::vector<std::string> pieces(count);
    try {
        forEachIndex(tasks.size(), [&](std::size_t t) {
            if (tasks[t] < count) return readStretch(tasks[t]);
            const std::size_t k = tasks[t] - count;
            const std::string_view text = stretch(k);
            pieces[k].reserve(text.size() + text.size() / 16 + 64);
            readStretch(k);
            await(k);
            RewriteState st = states[k];
            LineRewriter(rules, st, &pieces[k]).rewrite(text, records[k]);
            done(k);
            // Writing leaves the state the pass that only carries it hands the next stretch.
#ifndef NDEBUG
            await(k + 1);
            assert(sameState(st, states[k + 1]));
#endif
        });
    } catch (...) {
        if (carrier.joinable()) carrier.join();
        throw;
    }
    if (carrier.joinable()) carrier.join();
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const std::string& p) { return p.empty(); }),
                 pieces.end());
    return pieces;
}

std::string rewriteGcode(std::string_view engine, const std::map<long long, double>& thicknessAt,
                         const FirstLayerExtrusion& first, const LayingSpeeds& speeds,
                         const ToolChangeRules& change) {
    std::string whole;
    whole.reserve(engine.size() + engine.size() / 16);
    RewriteState st;
    const RewriteRules rules{thicknessAt, first, speeds, change};
    LineRewriter(rules, st, &whole).rewrite(engine, readLines(engine));
    return whole;
}

}  // namespace qv::qvslicer
