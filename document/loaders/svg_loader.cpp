/*
 * Reads a page of markup that embeds an svg element and turns its path elements into shape groups.
 * The text is cleaned of inner processing instructions and parsed with tinyxml2. Each path's d
 * data becomes sub-paths of line, Bezier and arc segments, with its fill rule taken from the
 * style. Each path is charged an estimate of its flattened point count against kMaxLoaderPoints,
 * then placed by its bounds. It joins the first non-empty group it lies strictly inside or
 * strictly encloses and whose oriented box it meets, or else starts a new group.
 */
#include "document/loaders/svg_loader.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <exception>
#include <fstream>
#include <sstream>

#include <tinyxml2.h>

#include "geometry/polygon_ops.h"
#include "platform/math/angles.h"

namespace qv {

namespace {

// Largest page file read into memory.
constexpr std::streamoff kMaxPageFileBytes = 256LL * 1024 * 1024;

// Casting to unsigned char keeps bytes above 127 from reaching isspace as negative values.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char* skipSpace(const char* p) {
    while (isSpace(*p)) ++p;
    return p;
}

// Reads count numbers as a scanf pattern "%f %f ... %n" would: white space before each
// number and after the last one is skipped. Only finite values are accepted. On success
// advances p past what was read.
bool readNumbers(const char*& p, int count, float* out) {
    // Works on a copy, so p stays put when any number fails; strtof also reads forms such as inf
    // or nan, which the finiteness test turns away. Example: "  3 -4.5 x" with count 2 gives 3 and
    // -4.5 and leaves p at x.
    const char* q = p;
    for (int i = 0; i < count; ++i) {
        q = skipSpace(q);
        char* end = nullptr;
        const float v = std::strtof(q, &end);
        if (end == q || !std::isfinite(v)) return false;
        out[i] = v;
        q = end;
    }
    p = skipSpace(q);
    return true;
}

// Widens each 2-D point to a 3-D one with z 0, in the order given.
CSpline segment(std::int32_t kind, std::initializer_list<Vec2> points) {
    CSpline s;
    s.kind = kind;
    s.points.reserve(points.size());
    for (const Vec2& p : points) s.points.emplace_back(p.x, p.y, 0.0f);
    return s;
}

Vec2 xy(const Vec3& v) { return Vec2(v.x, v.y); }

// Removes every processing instruction but a leading XML declaration. The page text
// carries one inside <body> (a namespace import) that tinyxml2 refuses to parse.
std::string withoutInnerInstructions(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        const std::size_t start = text.find("<?", pos);
        if (start == std::string::npos) break;
        const std::size_t end = text.find("?>", start + 2);
        // An unterminated instruction ends the search, and the rest is copied as it is.
        if (end == std::string::npos) break;
        // Only the first instruction may be kept as the declaration, and only when nothing but
        // white space or the bytes listed with it comes before it; every later one is cut out.
        const bool leadingDeclaration =
            first && text.compare(start, 5, "<?xml") == 0 &&
            text.find_first_not_of(" \t\r\n\xEF\xBB\xBF", 0) == start;
        first = false;
        out.append(text, pos, start - pos);
        if (leadingDeclaration) out.append(text, start, end + 2 - start);
        pos = end + 2;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// Accepts an element name with or without the svg prefix.
bool nameIs(const tinyxml2::XMLElement* e, const char* plain, const char* prefixed) {
    const char* n = e->Name();
    return n != nullptr && (std::strcmp(n, plain) == 0 || std::strcmp(n, prefixed) == 0);
}

}  // namespace

// Takes the text after the first occurrence of key. On success it replaces style with what follows
// the value, so a second call continues from there. Example: "fill-rule:nonzero;" gives "nonzero"
// (count 7, start just after the colon) and leaves style as ";". When no value is found it returns
// an empty string and leaves style unchanged.
std::string getStyleValue(std::string& style, const std::string& key) {
    if (style.empty() || key.empty()) return std::string();
    const std::size_t hit = style.find(key);
    if (hit == std::string::npos) return std::string();
    const std::size_t p = hit + key.size();
    if (p >= style.size()) return std::string();
    // Blanks and colons are not counted; the value starts at the first other character;
    // counting ends at the first semicolon, which counts too; the count starts at -1.
    long count = -1;
    std::size_t start = std::string::npos;
    for (std::size_t i = p; i < style.size(); ++i) {
        const char c = style[i];
        if (c == ' ' || c == ':') continue;
        if (start == std::string::npos) start = i;
        ++count;
        if (c == ';') break;
    }
    if (start == std::string::npos || count <= 0) return std::string();
    const std::size_t n = static_cast<std::size_t>(count);
    std::string value = style.substr(start, n);
    style = style.substr(start + n);
    return value;
}

bool parsePathData(const char* data, ShapePath& out) {
    // Commas become spaces so readNumbers sees "10,20" as two numbers.
    std::string text(data != nullptr ? data : "");
    for (char& ch : text)
        if (ch == ',') ch = ' ';

    // c is the current point, s the start of the sub-path, rc the last cubic's second control
    // point and rq the last quadratic's control point; after any other segment both equal c, so a
    // following S or T reflects nothing.
    Vec2 c, s, rc, rq;
    std::vector<CSpline> current;
    // Set when a closing command stored a sub-path and no segment followed since: a second
    // closing command then closes nothing (page text often closes twice).
    bool justClosed = false;
    std::size_t segments = 0;
    auto add = [&](CSpline seg) {
        current.push_back(std::move(seg));
        justClosed = false;
        ++segments;
    };

    const char* p = text.c_str();
    while (true) {
        p = skipSpace(p);
        if (*p == '\0') break;
        const char cmd = *p;
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
        // A lower-case letter makes the command's coordinates relative to the current point.
        const bool rel = cmd != upper;
        int count = 0;
        switch (upper) {
            case 'M': case 'L': case 'T': count = 2; break;
            case 'Z': count = 0; break;
            case 'H': case 'V': count = 1; break;
            case 'C': count = 6; break;
            case 'S': case 'Q': count = 4; break;
            case 'A': count = 7; break;
            default: count = -1; break;
        }
        float v[7] = {};
        const char* q = p + 1;
        // An unknown letter, a command missing its numbers, or reaching kMaxPathSegments ends
        // parsing. Closing commands are still read past the limit. p then still points at that
        // command, so the function returns false.
        if (count < 0 || (count > 0 && !readNumbers(q, count, v)) || (segments >= kMaxPathSegments && upper != 'Z')) {
            std::fprintf(stderr, "parse failed at \"%s\"\n", p);
            break;
        }
        // A closing command stores the open sub-path once and returns the current point to its
        // start.
        if (count == 0) {
            p = skipSpace(q);
            if (!justClosed && !current.empty()) {
                out.subPaths.push_back(std::move(current));
                current.clear();
                justClosed = true;
            }
            c = rc = rq = s;
            continue;
        }
        // The body runs once for the numbers already read and again for every further full group,
        // so "L 1 2 3 4" makes two lines; repeated pairs after M are moves again.
        do {
            // Relative offsets come from the current point before this segment moves it.
            const Vec2 o = rel ? c : Vec2();
            switch (upper) {
                case 'M': {
                    const Vec2 pt = Vec2(v[0], v[1]) + o;
                    s = pt;
                    c = rc = rq = pt;
                    break;
                }
                case 'L': {
                    const Vec2 pt = Vec2(v[0], v[1]) + o;
                    add(segment(CSpline::kLine, {c, pt}));
                    c = rc = rq = pt;
                    break;
                }
                case 'H': {
                    const float x = v[0] + o.x;
                    add(segment(CSpline::kLine, {c, Vec2(x, c.y)}));
                    c.x = x;
                    rc = rq = c;
                    break;
                }
                case 'V': {
                    const float y = v[0] + o.y;
                    add(segment(CSpline::kLine, {c, Vec2(c.x, y)}));
                    c.y = y;
                    rc = rq = c;
                    break;
                }
                case 'C': {
                    const Vec2 c1 = Vec2(v[0], v[1]) + o, c2 = Vec2(v[2], v[3]) + o, e = Vec2(v[4], v[5]) + o;
                    add(segment(CSpline::kBezier, {c, c1, c2, e}));
                    rc = c2;
                    c = rq = e;
                    break;
                }
                case 'S': {
                    const Vec2 c2 = Vec2(v[0], v[1]) + o, e = Vec2(v[2], v[3]) + o;
                    // The first control point mirrors the previous cubic's second one about c:
                    // with c (10, 0) and rc (8, 2) it is (12, -2).
                    add(segment(CSpline::kBezier, {c, c * 2.0f - rc, c2, e}));
                    rc = c2;
                    c = rq = e;
                    break;
                }
                case 'Q': {
                    const Vec2 ctrl = Vec2(v[0], v[1]) + o, e = Vec2(v[2], v[3]) + o;
                    // A quadratic is stored as a three-point Bezier segment.
                    add(segment(CSpline::kBezier, {c, ctrl, e}));
                    rq = ctrl;
                    c = rc = e;
                    break;
                }
                case 'T': {
                    const Vec2 e = Vec2(v[0], v[1]) + o;
                    const Vec2 ctrl = c * 2.0f - rq;
                    add(segment(CSpline::kBezier, {c, ctrl, e}));
                    rq = ctrl;
                    c = rc = e;
                    break;
                }
                case 'A': {
                    const Vec2 e = Vec2(v[5], v[6]) + o;
                    // Path data gives the x-axis rotation in degrees; segments keep radians.
                    const float rotation = v[2] * kDegToRad;
                    // The two flags travel as the x and y of the fourth point.
                    add(segment(CSpline::kArc, {c, Vec2(v[0], v[1]), Vec2(rotation, 0.0f), Vec2(v[3], v[4]), e}));
                    c = rc = rq = e;
                    break;
                }
                default: break;
            }
        } while (segments < kMaxPathSegments && readNumbers(q, count, v));
        // q stands after the last full group of numbers, and whatever follows is read as the next
        // command.
        p = q;
    }
    // Segments that no closing command stored are dropped.
    return *p == '\0';
}

void SvgLoader::parsePathData(const tinyxml2::XMLElement* element, ShapePath& out) {
    const char* styleAttr = element->Attribute("style");
    std::string style = styleAttr != nullptr ? styleAttr : "";
    const std::string rule = getStyleValue(style, "fill-rule");
    // The fill rule is stored as 1 nonzero, 2 positive, 3 negative, and 0 for anything else,
    // including no style.
    if (rule == "nonzero") out.fillRule = 1;
    else if (rule == "positive") out.fillRule = 2;
    else if (rule == "negative") out.fillRule = 3;
    else out.fillRule = 0;
    qv::parsePathData(element->Attribute("d"), out);
}

// A rough point list for measuring. Bezier segments contribute their control points, lines their
// ends, and arcs points sampled from their centre form. A segment's first point is dropped when it
// repeats the previous end.
std::vector<Vec2> pathOutlinePoints(const ShapePath& path) {
    std::vector<Vec2> pts;
    for (const std::vector<CSpline>& sub : path.subPaths) {
        for (const CSpline& seg : sub) {
            if (seg.kind == CSpline::kArc) {
                ArcCenter arc;
                if (seg.points.size() >= 5 && arcCenterForm(seg, arc)) {
                    const int n = curveSampleCount((arc.rx + arc.ry) * 2.0f, 10);
                    for (int j = 0; j <= n; ++j) pts.push_back(arcPoint(arc, j, n));
                    continue;
                }
                // No real arc: the straight line from start to end.
                if (seg.points.size() >= 5) {
                    const Vec2 a = xy(seg.points[0]), b = xy(seg.points[4]);
                    if (pts.empty() || pts.back() != a) pts.push_back(a);
                    pts.push_back(b);
                }
                continue;
            }
            for (std::size_t i = 0; i < seg.points.size(); ++i) {
                const Vec2 pt = xy(seg.points[i]);
                if (i == 0 && !pts.empty() && pts.back() == pt) continue;
                pts.push_back(pt);
            }
        }
    }
    return pts;
}

Vec4 pathBounds(const ShapePath& path) {
    const std::vector<Vec2> pts = pathOutlinePoints(path);
    // A path without points measures as all zeros.
    if (pts.empty()) return Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    return pointListBounds(pts);
}

OBB2D pathBox(const ShapePath& path) {
    const std::vector<Vec2> pts = pathOutlinePoints(path);
    if (pts.empty()) return OBB2D();
    return OBB2D(pts);
}

double flattenedPointEstimate(const ShapePath& path) {
    // Each segment is charged at least 11 and at most kMaxCurveSamples + 1 points. Bezier segments
    // cost polylineLength of their points plus one, arcs twice the sum of their radii plus one,
    // and others 2, so a line costs 11.
    const double cap = static_cast<double>(kMaxCurveSamples) + 1.0;
    double total = 0.0;
    for (const std::vector<CSpline>& sub : path.subPaths) {
        for (const CSpline& seg : sub) {
            double n = 2.0;
            if (seg.kind == CSpline::kBezier) {
                n = static_cast<double>(polylineLength(seg.points, static_cast<int>(seg.points.size()))) + 1.0;
            } else if (seg.kind == CSpline::kArc) {
                ArcCenter arc;
                if (seg.points.size() >= 5 && arcCenterForm(seg, arc))
                    n = 2.0 * (static_cast<double>(arc.rx) + static_cast<double>(arc.ry)) + 1.0;
            }
            // The negated test also caps NaN, for which every comparison is false.
            if (!(n <= cap)) n = cap;
            total += std::max(n, 11.0);
        }
    }
    return total;
}

int SvgLoader::findGroup(const Vec4& p) const {
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const ShapeGroup& g = groups[i];
        if (g.paths.empty()) continue;
        const Vec4& b = g.bounds;
        // Containment is strict on all four sides in either direction, so touching or partly
        // overlapping bounds match neither; groups without paths are never chosen.
        const bool inside = p.x > b.x && p.z < b.z && p.y > b.y && p.w < b.w;
        const bool encloses = p.x < b.x && p.z > b.z && p.y < b.y && p.w > b.w;
        if (inside || encloses) return static_cast<int>(i);
    }
    return -1;
}

void SvgLoader::addPath(const tinyxml2::XMLElement* element) {
    ShapePath path;
    parsePathData(element, path);
    // Everything on the page comes from outside: bound what flattening will produce.
    pointBudgetUsed_ += flattenedPointEstimate(path);
    if (pointBudgetUsed_ > static_cast<double>(kMaxLoaderPoints)) {
        overBudget_ = true;
        return;
    }
    const Vec4 bounds = pathBounds(path);
    const int i = findGroup(bounds);
    if (i < 0) {
        ShapeGroup g;
        g.bounds = bounds;
        g.paths.push_back(std::move(path));
        groups.push_back(std::move(g));
        return;
    }
    ShapeGroup& g = groups[static_cast<std::size_t>(i)];
    const OBB2D box = pathBox(path);
    // A group made by the new-group branch has no box yet; it is computed from its single path
    // when a second path arrives.
    if (g.paths.size() == 1) g.box = pathBox(g.paths.front());
    // A path matched by bounds joins only when the oriented boxes also meet; one that strictly
    // encloses the group also gives the group its bounds and box.
    if (g.box.intersects(box)) {
        const Vec4& b = g.bounds;
        if (bounds.x < b.x && bounds.z > b.z && bounds.y < b.y && bounds.w > b.w) {
            g.box = box;
            g.bounds = bounds;
        }
        g.paths.push_back(std::move(path));
        return;
    }
    // Otherwise a new group starts, even though findGroup matched an existing one.
    ShapeGroup n;
    n.bounds = bounds;
    n.paths.push_back(std::move(path));
    groups.push_back(std::move(n));
}

void SvgLoader::parseGroup(const tinyxml2::XMLElement* element) {
    for (const tinyxml2::XMLElement* e = element->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        if (nameIs(e, "path", "svg:path")) addPath(e);
        // Paths of nested groups are placed like any other.
        else if (nameIs(e, "g", "svg:g")) parseGroup(e);
    }
}

bool SvgLoader::load(std::string path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The size is found by seeking to the end; a failed tellg gives -1, which is refused like a
    // file over kMaxPageFileBytes.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxPageFileBytes) return false;
    in.seekg(0, std::ios::beg);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !in.read(text.data(), size)) return false;
    return loadText(text);
}

bool SvgLoader::loadText(const std::string& text) {
    groups.clear();
    pointBudgetUsed_ = 0.0;
    overBudget_ = false;
    try {
        const std::string cleaned = withoutInnerInstructions(text);
        // White space in the text is preserved as written.
        tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
        if (doc.Parse(cleaned.data(), cleaned.size()) != tinyxml2::XML_SUCCESS) return false;
        // The page is expected as a root element holding body, with the svg element among body's
        // direct children; the first such element is used.
        const tinyxml2::XMLElement* html = doc.FirstChildElement();
        if (html == nullptr) return false;
        const tinyxml2::XMLElement* body = html->FirstChildElement("body");
        if (body == nullptr) return false;
        const tinyxml2::XMLElement* svg = nullptr;
        for (const tinyxml2::XMLElement* e = body->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            if (nameIs(e, "svg", "svg:svg")) {
                svg = e;
                break;
            }
        }
        if (svg == nullptr) return false;
        float w = 0.0f, h = 0.0f;
        // Width and height must both parse as finite numbers and are stored as given.
        if (svg->QueryFloatAttribute("width", &w) != tinyxml2::XML_SUCCESS ||
            svg->QueryFloatAttribute("height", &h) != tinyxml2::XML_SUCCESS || !std::isfinite(w) || !std::isfinite(h))
            return false;
        width = w;
        height = h;
        for (const tinyxml2::XMLElement* e = svg->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            if (nameIs(e, "g", "svg:g")) {
                // The group added here gets no paths, since findGroup passes over empty groups;
                // the paths inside are placed by addPath like any other.
                groups.emplace_back();
                parseGroup(e);
            } else if (nameIs(e, "path", "svg:path")) {
                addPath(e);
            }
            // The budget is checked after each top-level child, and an overrun discards every
            // group read so far.
            if (overBudget_) break;
        }
        if (overBudget_) {
            groups.clear();
            return false;
        }
        return true;
    } catch (const std::exception&) {
        groups.clear();
        return false;
    }
}

}  // namespace qv
