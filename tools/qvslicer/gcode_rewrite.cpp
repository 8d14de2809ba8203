// The rewrite of the slicing engine's G-code into the system's dialect, line by line in one
// pass or side by side in stretches.

#include "tools/qvslicer/gcode_rewrite.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <tuple>

#include "platform/parallel.h"

namespace qv::qvslicer {

namespace {

// A travel of the engine's that would pass through a body standing taller than the nozzle
// goes this far (mm) over it.
constexpr double kTravelRise = 2.0;

// Appends v with the given number of decimals (a coordinate, an E value).
void appendFixed(std::string& out, double v, int decimals) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    out.append(text, r.ptr);
}
// Appends a feed rate (mm/min) to a thousandth, without trailing zeros.
void appendFeed(std::string& out, double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, std::round(v * 1000.0) / 1000.0);
    out.append(text, r.ptr);
}

// The slot of the tool a stretch read on its own starts with: which of the two it is
// comes from the stretches before it, so the reading pass keeps its E apart from both.
constexpr int kStartTool = 2;

// What the rewrite carries from line to line.
struct RewriteState {
    bool inStart = true;
    bool layerChange = false;
    double layerZ = -1.0;
    int tool = 0;
    // Per tool, and kStartTool's slot (used only while a stretch is read on its own).
    double engineE[3] = {0.0, 0.0, 0.0};
    double base[3] = {0.0, 0.0, 0.0};
    bool firstLayer = false;  // the layer is a body's first: its extrusion is scaled
    double added = 0.0;       // material the scaling added to the current tool's E so far
    // The head in x and y, the engine's feed rate (mm/min) and whether a line laid set it
    // (NaN: not known yet); the feed the printer should have and the one it was last given.
    double x = std::nan(""), y = std::nan(""), feed = std::nan("");
    // The text of x and y when they were not read yet (most lines' are never needed).
    std::string_view xText, yText;
    bool printFeed = false;
    double want = std::nan(""), have = std::nan("");
    bool slowLayer = false;  // the layer's lines are laid slower
    bool overhang = false;   // the lines are an overhanging wall's (the engine's last ";TYPE:")
    double laidInRun = 0.0;  // mm laid since the last travel
    double printZ = 0.0;      // the layer's top
    double nozzleZ = 0.0;     // where the engine's last Z move left the nozzle
    // Bodies printed one after another: how high each stands (the top of the last layer laid
    // in it), and whether this layer's body is known yet.
    std::vector<double> bodyTops;
    bool bodyKnown = false;
    unsigned toolsBefore = 0; // the tools (bits) that laid lines in the layer below
    unsigned toolsNow = 0;    // and in this layer so far
    unsigned leftOnce = 0;    // tools a change has left (the engine retracted them then)
};

// A change of the carried state that a stretch of lines makes, in order: how a stretch
// rewritten on its own learns the state the stretches before it leave. An event says only
// what the stretch itself shows; whatever depends on the state it starts from (which tool
// is on, the E it had, what the first layer's scaling had added) is worked out as the
// events are applied to that state.
struct RewriteEvent {
    enum Kind { E, SetE, Tool, Z, Height, Where, Layer, NozzleZ, Laid, Overhang, Line, Body } kind;
    double value = 0.0;  // E value, the layer top of Z, the nozzle's Z; Overhang: 1 for one
    int tool = 0;        // Body: which body the layer is laid in
    double added = 0.0;  // E: the material the first layer's scaling added since the last event
    double x = 0.0, y = 0.0, feed = 0.0;  // Where: the head and feed (NaN: unchanged)
    bool printFeed = false;
    bool printFeedKnown = false;  // Where: printFeed is the stretch's own (else unchanged)
    std::string_view line = {};   // Line: a line read again against the state it meets
};

// The words of a move line before its comment: where each number starts (npos: absent).
struct MoveWords {
    std::size_t x = std::string_view::npos, y = std::string_view::npos, z = std::string_view::npos,
                e = std::string_view::npos, f = std::string_view::npos;
};
MoveWords moveWords(std::string_view l) {
    MoveWords w;
    const std::size_t end = std::min(l.find(';'), l.size());
    for (std::size_t i = l.find(' '); i < end && i + 1 < end; i = l.find(' ', i + 1)) {
        switch (l[i + 1]) {
            case 'X': w.x = i + 2; break;
            case 'Y': w.y = i + 2; break;
            case 'Z': w.z = i + 2; break;
            case 'E': w.e = i + 2; break;
            case 'F': w.f = i + 2; break;
            default: break;
        }
    }
    return w;
}
// The number at at (its text ends at the first character no number has).
double wordNumber(std::string_view l, std::size_t at) {
    double v = 0.0;
    std::from_chars(l.data() + at, l.data() + l.size(), v);
    return v;
}
// A coordinate of the state, read from its text the first time it is needed.
double coordinate(double& v, std::string_view& text) {
    if (!text.empty()) {
        std::from_chars(text.data(), text.data() + text.size(), v);
        text = {};
    }
    return v;
}
bool isMove(std::string_view l) {
    return l.size() >= 3 && l[0] == 'G' && (l[1] == '0' || l[1] == '1') && l[2] == ' ';
}
// An arc, clockwise (G2) or not (G3).
bool isArc(std::string_view l) {
    return l.size() >= 3 && l[0] == 'G' && (l[1] == '2' || l[1] == '3') && l[2] == ' ';
}

// A line as the printer reads it: blanks before its command are skipped.
std::string_view withoutLeadingBlanks(std::string_view l) {
    std::size_t at = 0;
    while (at < l.size() && (l[at] == ' ' || l[at] == '\t')) ++at;
    return l.substr(at);
}

constexpr int kUnknownTool = -2;
// The tool a tool-change command ("T0", "T1 ; comment", "T01") selects, read as the printer
// reads it (the number with its leading zeros, up to the first character that is no
// digit); -1 for a command that selects none, kUnknownTool for a tool this printer does not
// have. The command's leading blanks are skipped already.
int toolOfCommand(std::string_view l) {
    if (l.size() < 2 || l[0] != 'T' || !std::isdigit(static_cast<unsigned char>(l[1]))) return -1;
    std::size_t at = 1;
    while (at + 1 < l.size() && l[at] == '0' && std::isdigit(static_cast<unsigned char>(l[at + 1]))) ++at;
    std::size_t end = at;
    while (end < l.size() && std::isdigit(static_cast<unsigned char>(l[end]))) ++end;
    const std::string_view digits = l.substr(at, end - at);
    return digits == "0" ? 0 : digits == "1" ? 1 : kUnknownTool;
}
// The same for a whole line, blanks and all.
int toolOfLine(std::string_view l) { return toolOfCommand(withoutLeadingBlanks(l)); }

// Whether the lines laid from text's start to the next layer change cover less than area
// mm^2, with the head at (x, y) and the E axis at e to begin with. Stops reading as soon as
// they cover more: a small layer is read twice, a large one hardly.
bool smallLayer(std::string_view text, double x, double y, double e, double area, double width) {
    double covered = 0.0;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t nl = text.find('\n', from);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view line = withoutLeadingBlanks(text.substr(from, nl - from));
        from = nl + 1;
        if (line.rfind(";LAYER_CHANGE", 0) == 0) break;
        // Another tool's E axis: its first line laid counts.
        if (toolOfCommand(line) != -1) e = -std::numeric_limits<double>::infinity();
        const bool move = isMove(line);
        if (!move && line.rfind("G92", 0) != 0) continue;
        const MoveWords w = moveWords(line);
        if (!move) {
            if (w.e != std::string_view::npos) e = wordNumber(line, w.e);
            continue;
        }
        const double nx = w.x != std::string_view::npos ? wordNumber(line, w.x) : x;
        const double ny = w.y != std::string_view::npos ? wordNumber(line, w.y) : y;
        if (w.e != std::string_view::npos) {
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

// The text a writing pass makes. A reading pass (for stretches rewritten side by side) has
// none: every piece of text it is given is dropped.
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


// The purge after a change of tool (see ToolChangeRules), right after the change: E counts
// from 0 there, and counts from 0 again after it. The head starts at (x, y) (NaN: not
// known) and goes back there; where it does not know where it started it stays at the
// purge's end. Gives where the head stops in x and y.
std::pair<double, double> appendPurge(Output& out, const RewriteState& st, const ToolChangeRules& c, double x,
                                      double y) {
    const bool known = !std::isnan(x) && !std::isnan(y);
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
        out.printf("G1 X%.3f Y%.3f E%.5f", circle[k].first, circle[k].second, e);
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

// One pass of the rewrite over a stretch of the engine's G-code, from the state st on: a
// line reader and one handler per kind of line. A writing pass makes the text; every pass
// keeps st and notes its changes in events (when given), from which the stretches after it
// learn the state they start in. Line by line in place: the engine's G-code runs to tens of MB.
//
// A stretch read on its own (alone) does not know the state it starts from: which tool is
// on (its lines go to kStartTool's slot until a change names one), the tools' E values, the
// feed and whether it is a speed of laying, the kind of the lines. The reading never
// guesses them: what a line does that depends on them is left to the line itself, noted as
// a Line event and read again against the true state when the events are applied; what
// follows from the line alone (its E, its feed) the reading knows from there on.
class LineRewriter {
public:
    LineRewriter(const RewriteRules& rules, RewriteState& st, std::string* out, std::vector<RewriteEvent>* events,
                 bool alone = false)
        : _rules(rules), _st(st), _out(out), _events(events), _eKnown(alone ? 0u : ~0u), _overhangKnown(!alone),
          _printFeedKnown(!alone) {
        if (alone) _st.tool = kStartTool;
    }

    void rewrite(std::string_view text) {
        std::size_t from = 0;
        while (from < text.size()) {
            std::size_t nl = text.find('\n', from);
            if (nl == std::string_view::npos) nl = text.size();
            std::string_view line(text.data() + from, nl - from);
            from = nl + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            handle(withoutLeadingBlanks(line), text.substr(std::min(from, text.size())));
        }
        noteWhere();
    }

    // An event a stretch read on its own noted, applied to the state it meets (this pass
    // makes no text and notes nothing): the same handlers the lines themselves go through.
    void apply(const RewriteEvent& e) {
        switch (e.kind) {
            case RewriteEvent::E:
                _st.engineE[_st.tool] = e.value;
                _st.added += e.added;
                break;
            case RewriteEvent::SetE: setEngineE(e.value); break;
            case RewriteEvent::Tool: toolChange(e.tool); break;
            case RewriteEvent::Z: setLayerTop(e.value); break;
            case RewriteEvent::Height:
                _st.layerZ = -1.0;
                _st.layerChange = false;
                break;
            case RewriteEvent::Layer: layerChange({}); break;
            case RewriteEvent::NozzleZ: _st.nozzleZ = e.value; break;
            case RewriteEvent::Laid: _st.toolsNow |= 1u << _st.tool; break;
            case RewriteEvent::Overhang: _st.overhang = e.value != 0.0; break;
            case RewriteEvent::Line: rewrite(e.line); break;
            case RewriteEvent::Body:
                // The layer's body is the one its first laid line ends in; a stretch read on
                // its own cannot know whether the stretches before it found that line already,
                // nor the layer's height, so both come from the state met here.
                if (!_st.bodyKnown) {
                    _st.bodyKnown = true;
                    const auto k = static_cast<std::size_t>(e.tool);
                    if (_st.bodyTops.size() <= k) _st.bodyTops.resize(k + 1, 0.0);
                    _st.bodyTops[k] = std::max(_st.bodyTops[k], _st.printZ);
                }
                break;
            case RewriteEvent::Where:
                if (!std::isnan(e.x)) {
                    _st.x = e.x;
                    _st.xText = {};
                }
                if (!std::isnan(e.y)) {
                    _st.y = e.y;
                    _st.yText = {};
                }
                if (!std::isnan(e.feed)) _st.feed = e.feed;
                if (e.printFeedKnown) _st.printFeed = e.printFeed;
                break;
        }
    }

private:
    static bool startsWith(std::string_view l, std::string_view p) { return l.substr(0, p.size()) == p; }
    static double number(std::string_view t) {
        double v = 0.0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }

    // One line; rest is the text after it (a small layer is read ahead).
    void handle(std::string_view line, std::string_view rest) {
        // The engine stamps its output with the time of day; the same job gives the same file.
        if (startsWith(line, "; generated by")) return;
        if (line == ";LAYER_CHANGE") return layerChange(rest);
        if (_st.layerChange && startsWith(line, ";Z:")) return layerTop(line);
        if (startsWith(line, ";TYPE:")) return lineType(line);
        if (startsWith(line, ";HEIGHT:")) return height(line);
        if (const int tool = toolOfCommand(line); tool != -1) {
            // Any other tool is refused before the rewrite (unknownToolChange); should one
            // reach it, it is left as it stands rather than taken for one of the two.
            if (tool != kUnknownTool) return toolChange(tool);
            return copy(line);
        }
        if (!_st.inStart && startsWith(line, "G28")) return;
        if (startsWith(line, "G92")) return setE(line);
        const bool arc = isArc(line);
        if (arc || isMove(line)) return move(line, arc);
        copy(line);
    }

    void copy(std::string_view line) { _out << line << '\n'; }

    void note(const RewriteEvent& e) {
        if (!_events) return;
        _events->push_back(e);
    }
    // The current tool's E is now v: the E event carries what the first layer's scaling
    // added since the last one. Of a run of E values only the last one matters.
    void noteE(double v) {
        if (!_events) return;
        const double added = _st.added - _addedNoted;
        _addedNoted = _st.added;
        if (!_events->empty() && _events->back().kind == RewriteEvent::E) {
            _events->back().value = v;
            _events->back().added += added;
        } else {
            RewriteEvent e{RewriteEvent::E, v};
            e.added = added;
            _events->push_back(e);
        }
    }
    // What the stretch knows of the head and the feed so far.
    void noteWhere() {
        if (!_events) return;
        RewriteEvent where{RewriteEvent::Where};
        where.x = coordinate(_st.x, _st.xText);
        where.y = coordinate(_st.y, _st.yText);
        where.feed = _st.feed;
        where.printFeed = _st.printFeed;
        where.printFeedKnown = _printFeedKnown;
        _events->push_back(where);
    }
    // The scaling's count starts anew (a tool change, the engine's G92, a new layer).
    void addedFromZero() { _st.added = _addedNoted = 0.0; }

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
        double f = _st.slowLayer ? slowed(_st.feed) : _st.feed;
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
        if ((_st.toolsNow & (1u << _st.tool)) == 0) {
            _st.toolsNow |= 1u << _st.tool;
            note({RewriteEvent::Laid});
        }
    }

    // E continues from 0 after each tool change: the engine's value less its base, with what
    // the first layer's scaling added.
    double printedE(double engineE) const { return engineE - _st.base[_st.tool] + _st.added; }

    void layerChange(std::string_view rest) {
        // What the first layer's scaling added is given back before the next layer: from
        // here on the E axis reads the engine's own values again.
        if (_st.added != 0.0) {
            _st.added = 0.0;
            _out << "G92 E";
            _out.fixed(printedE(_st.engineE[_st.tool]), 5) << '\n';
        }
        addedFromZero();
        _st.firstLayer = false;
        note({RewriteEvent::Layer});
        _st.toolsBefore = _st.inStart ? 0u : _st.toolsNow;
        _st.toolsNow = 0;
        _st.bodyKnown = false;
        _st.inStart = false;
        _st.layerChange = true;
        _st.laidInRun = 0.0;
        if (_rules.setsFeeds()) {
            // Only the text needs to know whether the layer is small: the read-ahead is left
            // to the writing pass.
            _st.slowLayer = _out.writing() && _rules.slows() &&
                            smallLayer(rest, coordinate(_st.x, _st.xText), coordinate(_st.y, _st.yText),
                                       _st.engineE[_st.tool], _rules.speeds.slowArea, _rules.speeds.lineWidth);
            _st.have = std::nan("");  // given again before the layer's first move without a feed
        }
        _st.want = wanted();
    }

    // The kind of the lines that follow: an overhanging wall's are laid no faster than its speed.
    void lineType(std::string_view line) {
        const bool overhang = line == ";TYPE:Overhang perimeter";
        if (overhang != _st.overhang || !_overhangKnown) {
            _st.overhang = overhang;
            _overhangKnown = true;
            note({RewriteEvent::Overhang, overhang ? 1.0 : 0.0});
            _st.want = wanted();
        }
        copy(line);
    }

    void layerTop(std::string_view line) { setLayerTop(number(line.substr(3))); }
    void setLayerTop(double z) {
        _st.layerZ = _st.printZ = z;
        const FirstLayerExtrusion& first = _rules.first;
        _st.firstLayer = first.scale != 1.0 && std::find(first.tops.begin(), first.tops.end(),
                                                         std::llround(_st.layerZ * 1000.0)) != first.tops.end();
        note({RewriteEvent::Z, _st.layerZ});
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
        note({RewriteEvent::Height});
        _out.printf(";layer:%.3f\n", std::round(h * 1000.0) / 1000.0);
        _st.layerChange = false;
    }

    void toolChange(int tool) {
        // A change after the start: the engine retracted the tool it leaves.
        const bool changed = !_st.inStart;
        if (changed) _st.leftOnce |= 1u << _st.tool;
        _st.tool = tool;
        _out << (tool == 1 ? "M108 T1\nG92 E0\n" : "M108 T0\nG92 E0\n");
        if (changed && _rules.change.purgeLength > 0.0) {
            // The head stops where the purge ends, at the purge's feed: the engine's next
            // line laid starts a run, and its feed is given again before its next move.
            // A reading pass that knows where the head starts needs nothing of it: the head
            // comes back there.
            const double x = coordinate(_st.x, _st.xText), y = coordinate(_st.y, _st.yText);
            if (_out.writing() || std::isnan(x) || std::isnan(y))
                std::tie(_st.x, _st.y) = appendPurge(_out, _st, _rules.change, x, y);
            _st.xText = _st.yText = {};
            _st.laidInRun = 0.0;
            _st.have = _rules.change.zSpeed * 60.0;
        }
        _st.want = wanted();
        _st.base[_st.tool] = _st.engineE[_st.tool];
        addedFromZero();
        note({RewriteEvent::Tool, 0.0, _st.tool});
    }

    void setE(std::string_view line) {
        const std::size_t at = moveWords(line).e;
        if (at != std::string_view::npos) {
            setEngineE(wordNumber(line, at));
            note({RewriteEvent::SetE, _st.engineE[_st.tool]});
        }
        copy(line);
    }
    void setEngineE(double v) {
        _st.engineE[_st.tool] = v;
        _st.base[_st.tool] = 0.0;
        _eKnown |= 1u << _st.tool;
        addedFromZero();
    }

    // A straight move, or an arc (G2, G3): the same rules of speed and material, but an arc
    // is laid whole, and always moves the head (a full circle ends where it began).
    void move(std::string_view line, bool arc) {
        constexpr std::size_t kNone = std::string_view::npos;
        const MoveWords w = moveWords(line);
        if (w.e != kNone && (_eKnown & (1u << _st.tool)) == 0) return eNotKnown(line, w);
        const bool xy = arc || w.x != kNone || w.y != kNone;
        const double v = w.e != kNone ? wordNumber(line, w.e) : _st.engineE[_st.tool];
        const double laid = v - _st.engineE[_st.tool];
        const bool laying = laid > 0.0 && xy;
        if (w.f != kNone) {
            _st.feed = wordNumber(line, w.f);
            // A feed on a line of its own or on a line laid is a speed of laying.
            _st.printFeed = laying || (!xy && w.e == kNone && w.z == kNone);
            _printFeedKnown = true;
            _st.want = wanted();
        } else if (laying && !(_st.printFeed && _printFeedKnown)) {
            // A line laid at the feed a refill or a travel set (the engine gives no feed again
            // when the laying speed is the same): that feed is now a speed of laying.
            _st.printFeed = true;
            _printFeedKnown = true;
            _st.want = wanted();
        }
        // The engine moves in Z on lines of their own; the purge goes back to that Z.
        if (w.z != kNone && w.e == kNone && !xy) {
            _st.nozzleZ = wordNumber(line, w.z);
            note({RewriteEvent::NozzleZ, _st.nozzleZ});
        }
        const double before = printedE(_st.engineE[_st.tool]);
        if (laying && !_st.bodyKnown && !_rules.change.bodies.empty()) noteBody(line, w);
        lay(laid, xy);
        const double after = printedE(v);
        if (w.e != kNone) {
            _st.engineE[_st.tool] = v;
            noteE(v);
        }
        // A travel lower than a body standing in its way goes over it and comes back down.
        const double over = _out.writing() && xy && w.e == kNone && w.z == kNone ? travelHeight(line, w) : 0.0;
        if (over > 0.0) {
            const double f = !std::isnan(_st.want) ? _st.want : _st.feed;
            _out.printf("G1 Z%.3f F%.0f\n", over, _rules.change.zSpeed * 60.0);
            if (w.f == kNone) {
                _out << "G1 F";
                _out.feed(f) << '\n';
            }
            _st.have = f;
        }
        // Where a line goes is read only while a run rises to its speed, and only for the text.
        double length = 0.0;
        if (!arc && _out.writing() && _rules.ramps() && laying && _st.laidInRun < _rules.speeds.startDistance)
            length = writeRising(line, w, before, after);
        else
            writeMove(line, w, after);
        if (over > 0.0) {
            _out.printf("G1 Z%.3f F%.0f\n", _st.nozzleZ, _rules.change.zSpeed * 60.0);
            _out << "G1 F";
            _out.feed(!std::isnan(_st.have) ? _st.have : _st.feed) << '\n';
        }
        if (arc) {
            // An arc's length is not read: it neither starts nor ends a run.
        } else if (laying) {
            _st.laidInRun += length;
        } else if (xy || w.z != kNone) {
            _st.laidInRun = 0.0;
        }
        if (w.x != kNone) _st.xText = line.substr(w.x);
        if (w.y != kNone) _st.yText = line.substr(w.y);
    }

    // The body a layer of bodies printed one after another is laid in: the first one that a
    // line laid in the layer ends in. It stands as high as the layer from here on.
    void noteBody(std::string_view line, const MoveWords& w) {
        const std::vector<StandingBody>& bodies = _rules.change.bodies;
        const double x = w.x != std::string_view::npos ? wordNumber(line, w.x) : coordinate(_st.x, _st.xText);
        const double y = w.y != std::string_view::npos ? wordNumber(line, w.y) : coordinate(_st.y, _st.yText);
        if (std::isnan(x) || std::isnan(y)) return;
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            if (!pointIn(bodies[k].own, x, y)) continue;
            _st.bodyKnown = true;
            if (_st.bodyTops.size() <= k) _st.bodyTops.resize(k + 1, 0.0);
            _st.bodyTops[k] = std::max(_st.bodyTops[k], _st.printZ);
            note({RewriteEvent::Body, _st.printZ, static_cast<int>(k)});
            return;
        }
    }

    // The height a travel must rise to (0: none): kTravelRise over the tallest body it
    // crosses that stands taller than the nozzle (only bodies printed one after another
    // do). Only the text needs it.
    double travelHeight(std::string_view line, const MoveWords& w) {
        const ToolChangeRules& c = _rules.change;
        double tallest = 0.0;
        for (double top : _st.bodyTops) tallest = std::max(tallest, top);
        if (tallest <= _st.nozzleZ + 1e-6) return 0.0;
        const double x0 = coordinate(_st.x, _st.xText), y0 = coordinate(_st.y, _st.yText);
        const double x1 = w.x != std::string_view::npos ? wordNumber(line, w.x) : x0;
        const double y1 = w.y != std::string_view::npos ? wordNumber(line, w.y) : y0;
        if (std::isnan(x0) || std::isnan(y0) || (std::isnan(_st.want) && std::isnan(_st.feed))) return 0.0;
        double z = 0.0;
        for (std::size_t k = 0; k < c.bodies.size() && k < _st.bodyTops.size(); ++k) {
            const double standing = _st.bodyTops[k];
            if (standing > _st.nozzleZ + 1e-6 && standing + kTravelRise > z &&
                moveMeets(c.bodies[k].travel, x0, y0, x1, y1))
                z = standing + kTravelRise;
        }
        return std::min(z, c.topZ);
    }

    // A move with an E value while this reading (of a stretch on its own) does not know the
    // tool's E before it: whether it lays, how much the first layer's scaling adds to it, and
    // so whether its feed is a speed of laying, depend on the state the stretch starts from.
    // It is read again against that state; from here on its E and its feed are known.
    void eNotKnown(std::string_view line, const MoveWords& w) {
        noteWhere();
        RewriteEvent again{RewriteEvent::Line};
        again.line = line;
        note(again);
        if (w.f != std::string_view::npos) _st.feed = wordNumber(line, w.f);
        _printFeedKnown = false;
        _st.engineE[_st.tool] = wordNumber(line, w.e);
        _eKnown |= 1u << _st.tool;
        addedFromZero();
        if (w.x != std::string_view::npos) _st.xText = line.substr(w.x);
        if (w.y != std::string_view::npos) _st.yText = line.substr(w.y);
    }

    // A line laid while its run rises to its speed: in pieces, each at the speed of the
    // step of the run it lies in (or as it stands when its start is not known). Gives its length.
    double writeRising(std::string_view line, const MoveWords& w, double before, double after) {
        constexpr std::size_t kNone = std::string_view::npos;
        const LayingSpeeds& s = _rules.speeds;
        const double x0 = coordinate(_st.x, _st.xText), y0 = coordinate(_st.y, _st.yText);
        const double nx = w.x != kNone ? wordNumber(line, w.x) : x0;
        const double ny = w.y != kNone ? wordNumber(line, w.y) : y0;
        const double length = !std::isnan(x0) && !std::isnan(y0) ? std::hypot(nx - x0, ny - y0) : 0.0;
        if (!(length > 0.0) || std::isnan(_st.want)) {
            writeMove(line, w, after);
            return length;
        }
        const double step = s.startDistance / LayingSpeeds::kStartSteps;
        for (double at = _st.laidInRun, end = _st.laidInRun + length; at < end - 1e-9;) {
            // A step's end met within a micrometre is met: no piece of nothing.
            const double k = std::floor(at / step + 1e-6);
            double to = k < LayingSpeeds::kStartSteps ? std::min(end, (k + 1.0) * step) : end;
            if (end - to < 1e-3) to = end;
            const double t = (to - _st.laidInRun) / length;
            const double f = k < LayingSpeeds::kStartSteps
                                 ? _st.want * (s.startRatio + (1.0 - s.startRatio) * k / LayingSpeeds::kStartSteps)
                                 : _st.want;
            _out << "G1 X";
            _out.fixed(x0 + t * (nx - x0), 3) << " Y";
            _out.fixed(y0 + t * (ny - y0), 3) << " E";
            _out.fixed(before + t * (after - before), 5) << " F";
            _out.feed(f) << '\n';
            _st.have = f;
            at = to;
        }
        return length;
    }

    // A move with its E and feed as the printer gets them, its feed given first when the
    // printer's differs from the one it should have.
    void writeMove(std::string_view line, const MoveWords& w, double after) {
        constexpr std::size_t kNone = std::string_view::npos;
        if (_rules.setsFeeds() && w.f == kNone && !std::isnan(_st.want) && _st.have != _st.want) {
            _out << "G1 F";
            _out.feed(_st.want) << '\n';
        }
        std::size_t copied = 0;
        auto replace = [&](std::size_t at, auto write) {
            _out << line.substr(copied, at - copied);
            write();
            copied = wordEnd(line, at);
        };
        const bool newFeed = w.f != kNone && _st.want != _st.feed;
        if (w.e != kNone && (!newFeed || w.e < w.f)) replace(w.e, [&] { _out.fixed(after, 5); });
        if (newFeed) replace(w.f, [&] { _out.feed(_st.want); });
        if (w.e != kNone && newFeed && w.e > w.f) replace(w.e, [&] { _out.fixed(after, 5); });
        _out << line.substr(copied) << '\n';
        if (w.f != kNone || !std::isnan(_st.want)) _st.have = _st.want;
    }

    // Where the word whose number starts at at ends.
    static std::size_t wordEnd(std::string_view line, std::size_t at) {
        while (at < line.size() && line[at] != ' ' && line[at] != ';') ++at;
        return at;
    }

    const RewriteRules& _rules;
    RewriteState& _st;
    Output _out;
    std::vector<RewriteEvent>* _events;
    unsigned _eKnown;       // the slots whose E this reading knows
    bool _overhangKnown;    // the kind of the lines is the stretch's own
    bool _printFeedKnown;   // whether the feed is a speed of laying is the stretch's own
    double _addedNoted = 0.0;  // of the scaling's count, what the events carry so far
};

void rewriteLines(std::string_view text, RewriteState& st, const RewriteRules& rules, std::string* out,
                  std::vector<RewriteEvent>* events, bool alone = false) {
    LineRewriter(rules, st, out, events, alone).rewrite(text);
}

}  // namespace

namespace {

// The first line of the text (without its line end) for which verdict says true, or the
// first for which it says false to stop; empty when none.
template <typename Verdict>
std::string firstLineFound(std::string_view text, Verdict verdict) {
    for (std::size_t from = 0; from < text.size();) {
        std::size_t nl = text.find('\n', from);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(from, nl - from);
        from = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (const std::optional<bool> found = verdict(line)) return *found ? std::string(line) : std::string();
    }
    return "";
}

}  // namespace

std::string unknownToolChange(std::string_view engine) {
    return firstLineFound(engine, [](std::string_view line) -> std::optional<bool> {
        if (toolOfLine(line) == kUnknownTool) return true;
        return std::nullopt;
    });
}

std::string moveBeforeAnyFeed(std::string_view engine) {
    return firstLineFound(engine, [](std::string_view line) -> std::optional<bool> {
        const std::string_view command = withoutLeadingBlanks(line);
        if (!isMove(command) && !isArc(command)) return std::nullopt;
        // The feed is kept from line to line: once given, every later move has one.
        return moveWords(command).f == std::string_view::npos;
    });
}

std::vector<std::string> rewriteGcodeInPieces(std::string_view engine, const std::map<long long, double>& thicknessAt,
                                              std::size_t pieceBytes, const FirstLayerExtrusion& first,
                                              const LayingSpeeds& speeds, const ToolChangeRules& change) {
    // The text is cut at layer changes into stretches of about pieceBytes. Each stretch is
    // read once side by side for the changes it makes to the carried state (tool, E, layer
    // top), from no guess of the state it starts in; the state at each stretch's start then
    // follows in order, the events applied to it, and the stretches are rewritten side by
    // side. The result is the one pass over the whole text, line by line.
    pieceBytes = std::max<std::size_t>(pieceBytes, 1);
    std::vector<std::size_t> starts{0};
    constexpr std::string_view kChange = ";LAYER_CHANGE";
    for (std::size_t at = engine.find(kChange, std::min(pieceBytes, engine.size())); at != std::string_view::npos;
         at = engine.find(kChange, at + 1)) {
        const std::size_t end = at + kChange.size();
        const bool wholeLine = (at == 0 || engine[at - 1] == '\n') &&
                               (end == engine.size() || engine[end] == '\n' || engine[end] == '\r');
        if (!wholeLine || at <= starts.back()) continue;
        starts.push_back(at);
        if (at + pieceBytes >= engine.size()) break;
        at += pieceBytes - 1;
    }
    const std::size_t count = starts.size();
    starts.push_back(engine.size());
    const RewriteRules rules{thicknessAt, first, speeds, change};
    auto stretch = [&](std::size_t k) { return engine.substr(starts[k], starts[k + 1] - starts[k]); };
    std::vector<std::vector<RewriteEvent>> events(count);
    forEachIndex(count, [&](std::size_t k) {
        // The first stretch starts where the one pass does; every other on its own.
        RewriteState scratch;
        rewriteLines(stretch(k), scratch, rules, nullptr, &events[k], k > 0);
    });
    std::vector<RewriteState> at(count);
    RewriteState st;
    LineRewriter applying(rules, st, nullptr, nullptr);
    for (std::size_t k = 0; k < count; ++k) {
        at[k] = st;
        for (const RewriteEvent& e : events[k]) applying.apply(e);
    }
    std::vector<std::string> pieces(count);
    forEachIndex(count, [&](std::size_t k) {
        pieces[k].reserve(starts[k + 1] - starts[k] + (starts[k + 1] - starts[k]) / 16 + 64);
        rewriteLines(stretch(k), at[k], rules, &pieces[k], nullptr);
    });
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
    rewriteLines(engine, st, rules, &whole, nullptr);
    return whole;
}

}  // namespace qv::qvslicer
