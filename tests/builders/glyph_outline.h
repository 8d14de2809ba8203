#pragma once
// Glyph outlines straight from FreeType as integer paths, for the builder tests and the
// builder benchmarks (the program's own text outliner lives higher up).

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <string>
#include <vector>

#include "geometry/contour.h"
#include "geometry/polygon_ops.h"
#include "geometry/spline.h"

namespace qv::glyphs {

inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

struct OutlineSink {
    double scale = 1.0;  // font units -> path units
    IntPaths paths;
    FT_Vector last{};
    void add(double x, double y) {
        const IntPoint p(std::llround(x * scale), std::llround(y * scale));
        if (paths.back().empty() || !(paths.back().back() == p)) paths.back().push_back(p);
    }
};

inline int moveTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    if (!s->paths.empty() && s->paths.back().size() > 1 && s->paths.back().front() == s->paths.back().back())
        s->paths.back().pop_back();
    s->paths.emplace_back();
    s->add(to->x, to->y);
    s->last = *to;
    return 0;
}

inline int lineTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->add(to->x, to->y);
    s->last = *to;
    return 0;
}

inline int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    const double x0 = s->last.x, y0 = s->last.y;
    for (int i = 1; i <= 8; ++i) {
        const double t = i / 8.0, u = 1.0 - t;
        s->add(u * u * x0 + 2 * u * t * c->x + t * t * to->x, u * u * y0 + 2 * u * t * c->y + t * t * to->y);
    }
    s->last = *to;
    return 0;
}

inline int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    const double x0 = s->last.x, y0 = s->last.y;
    for (int i = 1; i <= 10; ++i) {
        const double t = i / 10.0, u = 1.0 - t;
        s->add(u * u * u * x0 + 3 * u * u * t * c1->x + 3 * u * t * t * c2->x + t * t * t * to->x,
               u * u * u * y0 + 3 * u * u * t * c1->y + 3 * u * t * t * c2->y + t * t * t * to->y);
    }
    s->last = *to;
    return 0;
}

// The glyph of ch as integer paths, emMm millimetres to the em, moved by xOffsetMm;
// advanceMm receives the distance to the next glyph.
inline bool glyphPaths(FT_Face face, char32_t ch, double emMm, double xOffsetMm, IntPaths& out,
                       double* advanceMm = nullptr) {
    if (FT_Load_Char(face, ch, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) return false;
    OutlineSink sink;
    sink.scale = emMm * 1000.0 / face->units_per_EM;
    FT_Outline_Funcs funcs{};
    funcs.move_to = moveTo;
    funcs.line_to = lineTo;
    funcs.conic_to = conicTo;
    funcs.cubic_to = cubicTo;
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink)) return false;
    for (IntPath& p : sink.paths) {
        if (p.size() > 1 && p.front() == p.back()) p.pop_back();
        for (IntPoint& q : p) q.X += std::llround(xOffsetMm * 1000.0);
    }
    out = sink.paths;
    if (advanceMm) *advanceMm = static_cast<double>(face->glyph->advance.x) * emMm / face->units_per_EM;
    return !out.empty();
}

// One glyph of DejaVu Sans (see glyphPaths); false when the font cannot be opened or the
// glyph has no outline.
inline bool dejaVuGlyph(char32_t ch, double emMm, IntPaths& out) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return false;
    FT_Face face = nullptr;
    bool outlined = false;
    if (FT_New_Face(lib, kDejaVuSans, 0, &face) == 0) {
        outlined = glyphPaths(face, ch, emMm, 0.0, out);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return outlined;
}

// A line of DejaVu Sans text, one entry per outlined glyph, each glyph placed at the
// advance of the ones before it.
inline std::vector<IntPaths> lineOfText(const std::u32string& text, double emMm) {
    std::vector<IntPaths> letters;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return letters;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, kDejaVuSans, 0, &face) == 0) {
        double x = 0.0;
        for (char32_t ch : text) {
            IntPaths paths;
            double advance = 0.0;
            if (glyphPaths(face, ch, emMm, x, paths, &advance)) letters.push_back(paths);
            x += advance;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return letters;
}

// Glyph outlines as typed text gets them: the glyph's lines and curves as segments, the
// curves flattened about a millimetre apart (points closer than 0.05 mm dropped), united
// with the non-zero rule.
struct SegmentSink {
    double scale = 1.0;  // font units -> mm
    std::vector<std::vector<CSpline>> lists;
    Vec3 last;
    Vec3 at(const FT_Vector* v) const {
        return Vec3(static_cast<float>(v->x * scale), static_cast<float>(v->y * scale), 0.0f);
    }
    void add(int kind, std::vector<Vec3> points) {
        CSpline s;
        s.kind = kind;
        s.points = std::move(points);
        last = s.points.back();
        lists.back().push_back(std::move(s));
    }
};

inline bool segmentGlyph(FT_Face face, char32_t ch, double emMm, IntPaths& out) {
    if (FT_Load_Char(face, ch, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) return false;
    SegmentSink sink;
    sink.scale = emMm / face->units_per_EM;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
        auto* s = static_cast<SegmentSink*>(user);
        s->lists.emplace_back();
        s->last = s->at(to);
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        auto* s = static_cast<SegmentSink*>(user);
        s->add(CSpline::kLine, {s->last, s->at(to)});
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
        auto* s = static_cast<SegmentSink*>(user);
        s->add(CSpline::kBezier, {s->last, s->at(c), s->at(to)});
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto* s = static_cast<SegmentSink*>(user);
        s->add(CSpline::kBezier, {s->last, s->at(c1), s->at(c2), s->at(to)});
        return 0;
    };
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink)) return false;
    std::vector<Contour> contours;
    for (const std::vector<CSpline>& list : sink.lists) {
        Contour c;
        flattenSplines(list, c, 1.0f, 0.05f);
        if (c.size() > 1 && c.front().distance(c.back()) < 0.05f) c.pop_back();
        if (c.size() >= 3) contours.push_back(std::move(c));
    }
    out = unitePaths(pathsFromContours(contours), FillRule::NonZero);
    return !out.empty();
}

// A font opened once for many glyphs.
class Font {
public:
    explicit Font(const char* path) {
        if (FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, path, 0, &face_) != 0) face_ = nullptr;
    }
    ~Font() {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    bool ok() const { return face_ != nullptr; }
    // The glyph as typed text outlines it (segmentGlyph).
    bool glyph(char32_t ch, double emMm, IntPaths& out) const { return face_ && segmentGlyph(face_, ch, emMm, out); }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace qv::glyphs
