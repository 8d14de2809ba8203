#include "document/loaders/text_outliner.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <optional>

#include "document/loaders/compact_glyph.h"
#include "document/loaders/loader_base.h"
#include "geometry/polygon_ops.h"
#include "platform/data.h"
#include "platform/device.h"
#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/string_utils.h"
#include "platform/text/font.h"

namespace qv {

namespace {

// Unscaled load without bitmaps.
constexpr FT_Int32 kGlyphLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP;

// Releases the library (and with it every face) on every way out of openFont.
struct LibraryGuard {
    FT_Library library = nullptr;
    ~LibraryGuard() {
        if (library) FT_Done_FreeType(library);
    }
};

std::optional<std::vector<std::uint8_t>> loadSfntTable(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(length);
    if (length > 0 && FT_Load_Sfnt_Table(face, tag, 0, bytes.data(), &length) != 0) return std::nullopt;
    return bytes;
}

// FreeType's glyph slot as an outline view.
void viewFromSlot(FT_GlyphSlot slot, GlyphOutlineView& out) {
    out.clear();
    out.advanceX = slot->advance.x;
    out.height = slot->metrics.height;
    out.bearingX = slot->metrics.horiBearingX;
    out.bearingY = slot->metrics.horiBearingY;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
    const FT_Outline& o = slot->outline;
    const int n = o.n_points;
    out.points.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        out.points.push_back({o.points[i].x, o.points[i].y});
        out.tags.push_back(static_cast<std::uint8_t>(o.tags[i]));
    }
    for (int c = 0; c < o.n_contours; ++c) out.contourEnds.push_back(o.contours[c]);
}

// One glyph load of the face: through the compact-glyph decoder when the face is of that
// format, through FreeType otherwise.
FT_Error loadGlyph(FT_Face face, const CompactGlyphFont* compact, FT_UInt glyph, FT_Int32 flags,
                   GlyphOutlineView& out) {
    if (!compact) {
        const FT_Error err = FT_Load_Glyph(face, glyph, flags);
        if (err) {
            out.clear();
            return err;
        }
        viewFromSlot(face->glyph, out);
        return 0;
    }
    CompactGlyphLoadParams params;
    params.noScale = (flags & FT_LOAD_NO_SCALE) != 0;
    if (params.noScale) {
        params.ascender = face->ascender;
    } else if (face->size) {
        params.xPpem = face->size->metrics.x_ppem;
        params.yPpem = face->size->metrics.y_ppem;
        params.ascender = static_cast<std::int32_t>(face->size->metrics.ascender);
    }
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) == 0)
        params.advanceWidth = static_cast<std::uint16_t>(advance);
    return static_cast<FT_Error>(compact->loadGlyph(glyph, params, out));
}

}  // namespace

std::int64_t textCharacterSize(int dpi, int size) {
    return (static_cast<std::int64_t>(dpi) * size / 72) * 64;
}

TextOutliner::TextOutliner() = default;
TextOutliner::~TextOutliner() = default;

bool TextOutliner::buildTextOutlines(const TextRequest& request, OutlineSet& out) {
    out.clear();
    letters_.clear();
    groupLetters_.clear();
    offsets_.clear();
    missing_.clear();
    if (!setRequest(request)) return false;
    if (!openFont()) return false;
    layoutLetters();
    flattenGlyphs();
    for (std::size_t i = 0; i < letters_.size(); ++i) {
        IntPaths united = uniteGlyph(letters_[i].contours);
        if (united.empty()) continue;
        out.push_back(std::move(united));
        groupLetters_.push_back(i);
    }
    return true;
}

bool outlineText(const TextRequest& request, OutlineSet& outlines, std::vector<Contour>& contours,
                 std::u32string* missing, std::vector<std::string>* letterNames) {
    TextOutliner outliner;
    OutlineSet fresh;
    const bool built = outliner.buildTextOutlines(request, fresh);
    if (missing) *missing = outliner.missingCharacters();
    if (!built || (fresh.empty() && !outliner.missingCharacters().empty())) return false;
    outlines = std::move(fresh);
    outliner.takeContours(contours);
    if (letterNames) {
        letterNames->clear();
        const std::u16string& text = outliner.text();
        for (std::size_t i : outliner.groupLetters()) {
            // A character beyond the basic plane: its record is its first unit's.
            const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] < 0xDC00 && text[i + 1] >= 0xDC00 &&
                              text[i + 1] < 0xE000;
            std::string name;
            if (i >= text.size() || !StringUtils::UTF16ToUTF8(text.substr(i, pair ? 2 : 1), name)) name.clear();
            letterNames->push_back(std::move(name));
        }
    }
    return true;
}

bool TextOutliner::setRequest(const TextRequest& request) {
    // Malformed UTF-8 converts to nothing, like empty text.
    if (!StringUtils::UTF8ToUTF16(request.text, text_)) text_.clear();
    fontPath_ = FileUtils::getInstance()->fullPathForFilename(request.fontFile);
    size_ = request.size;
    spacing_ = request.spacing;
    return !text_.empty();
}

void TextOutliner::takeContours(std::vector<Contour>& list) const {
    list.clear();
    for (const GlyphOutline& letter : letters_) list.insert(list.end(), letter.contours.begin(), letter.contours.end());
}

bool TextOutliner::openFont() {
    // The bytes must outlive the face, which reads them in place: declared before the
    // library guard, they are released only after the library and its faces.
    const Data data = FileUtils::getInstance()->getDataFromFile(fontPath_);
    LibraryGuard lib;
    lastError_ = FT_Init_FreeType(&lib.library);
    if (lastError_) {
        lib.library = nullptr;
        return false;
    }
    if (data.isNull()) return false;
    FT_Face face = nullptr;
    lastError_ = FT_New_Memory_Face(lib.library, data.getBytes(), static_cast<FT_Long>(data.getSize()), 0, &face);
    if (lastError_) return false;

    // A font whose glyphs are in the compact format: FreeType keeps the character map,
    // sizes, bounding box and advances; every glyph load goes to our decoder.
    compact_.reset();
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    if (head && head->Glyph_Data_Format == kCompactGlyphDataFormat) {
        CompactGlyphTables tables;
        tables.head = loadSfntTable(face, TTAG_head);
        tables.ftfh = loadSfntTable(face, FT_MAKE_TAG('F', 'T', 'F', 'H'));
        tables.ftfg = loadSfntTable(face, FT_MAKE_TAG('F', 'T', 'F', 'G'));
        tables.loca = loadSfntTable(face, TTAG_loca);
        auto font = std::make_unique<CompactGlyphFont>();
        lastError_ = static_cast<int>(font->open(std::move(tables)));
        if (lastError_) return false;
        compact_ = std::move(font);
    }

    // Probe: the face is usable when the letter A loads as an outline.
    GlyphOutlineView probe;
    lastError_ = loadGlyph(face, compact_.get(), FT_Get_Char_Index(face, 65), kGlyphLoadFlags, probe);
    const bool usable = !lastError_ && (compact_ || face->glyph->format == FT_GLYPH_FORMAT_OUTLINE);
    bool ok = false;
    if (usable) {
        letters_.assign(text_.size(), GlyphOutline());
        ok = prepareFace(face);
    }
    compact_.reset();
    // The fallback faces belong to the library, which the guard releases.
    fallbacks_.clear();
    return ok;
}

bool TextOutliner::prepareFace(FT_Face face) {
    // A current map that covers no character: fall back to an Apple Roman map (or none).
    FT_UInt glyph = 0;
    FT_Get_First_Char(face, &glyph);
    if (glyph == 0) {
        FT_CharMap roman = nullptr;
        for (int i = 0; i < face->num_charmaps; ++i)
            if (face->charmaps[i]->encoding == FT_ENCODING_APPLE_ROMAN) {
                roman = face->charmaps[i];
                break;
            }
        lastError_ = FT_Set_Charmap(face, roman);
        if (lastError_) return false;
    }
    // Every lookup uses the Unicode map; a font without one is not usable.
    lastError_ = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (lastError_) return false;

    const int dpi = Device::getDPI();
    const FT_F26Dot6 charSize = static_cast<FT_F26Dot6>(textCharacterSize(dpi, size_));
    lastError_ = FT_Set_Char_Size(face, charSize, charSize, static_cast<FT_UInt>(dpi), static_cast<FT_UInt>(dpi));
    if (lastError_) return false;

    for (std::size_t i = 0; i < text_.size() && i < letters_.size(); ++i) {
        const char16_t unit = text_[i];
        // A character beyond the basic plane is a surrogate pair: the first unit's record
        // takes the character, the second stays empty.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text_.size() && text_[i + 1] >= 0xDC00 && text_[i + 1] < 0xE000) {
            const char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text_[i + 1] - 0xDC00);
            convertCharacter(face, c, letters_[i]);
            ++i;
            continue;
        }
        if (unit >= 0xD800 && unit < 0xE000) continue;  // a lone surrogate is no character
        convertCharacter(face, unit, letters_[i]);
    }
    return true;
}

namespace {
bool neverMissing(char32_t c) { return c < 0x21 || c == 0x7F || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200F); }
}  // namespace

void TextOutliner::convertCharacter(FT_Face face, char32_t character, GlyphOutline& record) {
    const FT_UInt glyph = FT_Get_Char_Index(face, character);
    if (glyph != 0) {
        convertFrom(face, compact_.get(), glyph, record);
        return;
    }
    // Glyph 0 is the font's missing-glyph box: never drawn as a letter.
    if (FT_Face other = fallbackFaceFor(character, face)) {
        convertFrom(other, nullptr, FT_Get_Char_Index(other, character), record);
        return;
    }
    if (!neverMissing(character) && missing_.find(character) == std::u32string::npos) missing_.push_back(character);
}

FT_Face TextOutliner::fallbackFaceFor(char32_t character, FT_Face chosen) {
    const std::shared_ptr<FontFace> found = FontFace::fallbackFor(character);
    if (!found) return nullptr;
    for (const FallbackFace& f : fallbacks_)
        if (f.path == found->getPath() && f.index == found->getFaceIndex()) return f.face;
    FT_Face face = nullptr;
    if (FT_New_Face(chosen->glyph->library, found->getPath().c_str(), found->getFaceIndex(), &face) != 0) return nullptr;
    // The same character size as the chosen face: convertFrom scales every face to the
    // size's line height, so the letters of both faces stand at one height.
    const int dpi = Device::getDPI();
    const FT_F26Dot6 charSize = static_cast<FT_F26Dot6>(textCharacterSize(dpi, size_));
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 || !FT_IS_SCALABLE(face) ||
        FT_Set_Char_Size(face, charSize, charSize, static_cast<FT_UInt>(dpi), static_cast<FT_UInt>(dpi)) != 0 ||
        FT_Get_Char_Index(face, character) == 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    fallbacks_.push_back({found->getPath(), found->getFaceIndex(), face});
    return face;
}

void TextOutliner::convertGlyph(FT_Face face, char16_t codeUnit, GlyphOutline& record) {
    convertFrom(face, compact_.get(), FT_Get_Char_Index(face, codeUnit), record);
}

void TextOutliner::convertFrom(FT_Face face, const CompactGlyphFont* compact, unsigned glyph, GlyphOutline& record) {
    // Millimetres per font unit: the size's line height over the face's bounding box.
    const FT_Pos r = face->bbox.yMax - face->bbox.yMin;
    const float m = static_cast<float>(face->size->metrics.height >> 6) * (25.4f / static_cast<float>(Device::getDPI()));
    const float s = r != 0 ? m / static_cast<float>(r) : m / 1000.0f;

    GlyphOutlineView view;
    const FT_Error err = loadGlyph(face, compact, glyph, kGlyphLoadFlags, view);
    if (err) {
        lastError_ = err;
        return;
    }
    record.advance = static_cast<float>(view.advanceX) * s;
    record.height = static_cast<float>(view.height) * s;
    record.bearingX = static_cast<float>(view.bearingX) * s;
    record.bearingY = static_cast<float>(view.bearingY) * s;
    std::vector<std::vector<CSpline>> lists = outlineToSegments(view, s);
    for (auto& list : lists) record.segmentLists.push_back(std::move(list));
}

void TextOutliner::layoutLetters() {
    offsets_.clear();
    if (letters_.empty()) return;
    const int dpi = Device::getDPI();
    const float g = static_cast<float>(static_cast<std::int64_t>(static_cast<double>(spacing_) * 25.4 / dpi));
    float width = 0.0f;
    for (const GlyphOutline& letter : letters_) width += g + letter.advance;
    Vec3 offset(-width / 2.0f, -letters_.front().height / 2.0f, 0.0f);
    for (const GlyphOutline& letter : letters_) {
        offsets_.push_back(offset);
        offset.x += g + letter.advance;
    }
}

void TextOutliner::flattenGlyphs() {
    for (std::size_t i = 0; i < letters_.size(); ++i) {
        GlyphOutline& letter = letters_[i];
        const Vec3 offset = i < offsets_.size() ? offsets_[i] : Vec3();
        letter.contours.clear();
        for (const std::vector<CSpline>& list : letter.segmentLists) {
            Contour contour;
            flattenSplines(list, contour, 1.0f, 0.05f);
            for (Vec2& p : contour) {
                p.x += offset.x;
                p.y += offset.y;
            }
            letter.contours.push_back(std::move(contour));
        }
    }
}

std::vector<std::vector<CSpline>> outlineToSegments(const GlyphOutlineView& outline, float s) {
    std::vector<std::vector<CSpline>> lists;
    auto pt = [&](std::size_t i) {
        return Vec3(static_cast<float>(outline.points[i].x) * s, static_cast<float>(outline.points[i].y) * s, 0.0f);
    };
    auto mid = [&](std::size_t i, std::size_t j) {
        const auto sx = static_cast<float>(outline.points[i].x + outline.points[j].x);
        const auto sy = static_cast<float>(outline.points[i].y + outline.points[j].y);
        return Vec3(sx * s * 0.5f, sy * s * 0.5f, 0.0f);
    };
    const std::size_t total = std::min(outline.points.size(), outline.tags.size());
    std::size_t first = 0;
    for (const int endIndex : outline.contourEnds) {
        if (endIndex < 0 || static_cast<std::size_t>(endIndex) >= total || static_cast<std::size_t>(endIndex) < first)
            break;  // contour ends must ascend inside the points
        const std::size_t f = first, l = static_cast<std::size_t>(endIndex), n = l - f + 1;
        first = l + 1;
        auto tag = [&](std::size_t i) { return outline.tags[i]; };

        std::size_t count = 0;
        for (std::size_t p = f; p <= l; ++p) count += tag(p) == 1;
        count += tag(f) == 0;
        for (std::size_t p = f + 1; p < l; ++p) count += tag(p) == 0 && tag(p + 1) == 0;
        count += n >= 2 && (tag(l) == 0 || tag(l) == 2);

        std::vector<CSpline> segs(count);
        std::size_t cur = 0;
        // The counted segments suffice for every contour of on-curve and second-order
        // points; a contour that starts with another tag may need one more.
        auto seg = [&]() -> CSpline& {
            while (cur >= segs.size()) segs.emplace_back();
            return segs[cur];
        };

        if (tag(f) == 0) {
            if (tag(l) == 1) {
                seg().points.push_back(pt(l));
                seg().kind = CSpline::kBezier;
            } else if (tag(l) == 0) {
                seg().points.push_back(mid(f, l));
                seg().kind = CSpline::kBezier;
            }
            seg().points.push_back(pt(f));
            // Two off-curve points in a row imply the on-curve point midway, also when the
            // first of them starts the contour: the curve is two quadratics meeting there.
            if (n >= 2 && tag(f + 1) == 0) {
                seg().points.push_back(mid(f, f + 1));
                ++cur;
                seg().points.push_back(mid(f, f + 1));
            }
        } else {
            seg().points.push_back(pt(f));
            seg().kind = CSpline::kLine;
        }
        for (std::size_t p = f + 1; p < l; ++p) {
            const std::uint8_t t = tag(p);
            if (t == 0 && tag(p + 1) == 0) {
                seg().kind = CSpline::kBezier;
                seg().points.push_back(pt(p));
                seg().points.push_back(mid(p, p + 1));
                ++cur;
                seg().points.push_back(mid(p, p + 1));
            } else if (t == 0 || t == 2) {
                seg().points.push_back(pt(p));
                seg().kind = CSpline::kBezier;
            } else if (t == 1) {
                CSpline& c = seg();
                c.points.push_back(pt(p));
                // A quadratic whose three points lie on one vertical or horizontal line is
                // a straight segment.
                if (c.kind == CSpline::kBezier && c.points.size() >= 3 &&
                    ((c.points[0].x == c.points[1].x && c.points[1].x == c.points[2].x) ||
                     (c.points[0].y == c.points[1].y && c.points[1].y == c.points[2].y))) {
                    c.removeSecondPoint();
                    c.kind = CSpline::kLine;
                }
                ++cur;
                seg().points.push_back(pt(p));
                seg().kind = CSpline::kLine;
            }
        }
        if (n >= 2) {
            seg().points.push_back(pt(l));
            if (tag(l) == 0 || tag(l) == 2) {
                if (tag(f) == 1) {
                    seg().points.push_back(pt(f));
                    seg().kind = CSpline::kBezier;
                } else if (tag(f) == 0) {
                    seg().points.push_back(mid(l, f));
                    seg().kind = CSpline::kBezier;
                }
            }
        }
        // A segment holds at most a cubic's four points in any well-formed outline. Longer
        // ones come from runs of control points (a broken font); one segment of n points
        // costs n^2 per sample when flattened, so such a glyph gives no outline at all.
        for (const CSpline& c : segs)
            if (c.points.size() > kMaxGlyphSegmentPoints) return {};
        lists.push_back(std::move(segs));
    }
    return lists;
}

IntPaths uniteGlyph(const std::vector<Contour>& contours) {
    const IntPaths paths = pathsFromContours(contours);
    if (!unionWithinBudget(paths)) {
        qvLog("Text outline: a glyph of %zu points is beyond the union budget and is left out", outlinePointCount({paths}));
        return {};
    }
    return unitePaths(paths, FillRule::NonZero);
}

}  // namespace qv
