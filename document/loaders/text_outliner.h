#pragma once
// Outlines of typed text: every character's unscaled glyph outline from a font (through
// FreeType, or our compact-glyph decoder for fonts of that format) becomes curve segments,
// is flattened into millimetre contours, laid out in one line centred on the origin and
// united into one letter group per glyph.
//
// A character the chosen font lacks is taken from an installed font that has it (found
// through fontconfig, as the labels do), at the same line height. A character that no
// installed font has is left out and listed in missingCharacters(): it is never built as
// the font's missing-glyph box.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/loaders/glyph_outline_view.h"
#include "document/outline_set.h"
#include "geometry/contour.h"
#include "geometry/spline.h"
#include "platform/math/vec.h"

struct FT_FaceRec_;

namespace qv {

class CompactGlyphFont;

// What the text dialog asks for.
struct TextRequest {
    std::string fontFile;  // font file name as the dialog lists it
    std::string text;      // UTF-8
    int size = 0;          // character size in points
    int spacing = 0;       // letter spacing, taken as screen pixels
};

// One letter (one UTF-16 code unit of the text).
struct GlyphOutline {
    std::vector<std::vector<CSpline>> segmentLists;  // one list per contour of the glyph
    std::vector<Contour> contours;  // flattened segment lists, moved to the letter's offset
    float advance = 0.0f;           // millimetres
    float height = 0.0f;            // millimetres
    float bearingX = 0.0f;          // millimetres; kept with the glyph, not used
    float bearingY = 0.0f;
};

class TextOutliner {
public:
    TextOutliner();
    ~TextOutliner();
    TextOutliner(const TextOutliner&) = delete;
    TextOutliner& operator=(const TextOutliner&) = delete;

    // Empties out, then fills it with one letter group per letter that has an outline.
    // False for empty text, a font that cannot be read or used (no outline for the letter
    // A, no Unicode character map) or a character size the font engine rejects.
    bool buildTextOutlines(const TextRequest& request, OutlineSet& out);
    // Replaces list's contents with every letter's contours, letter by letter.
    void takeContours(std::vector<Contour>& list) const;

    // The steps of buildTextOutlines. setRequest keeps the text as UTF-16, the font's full
    // path, the size and the spacing; false when the text has no code unit.
    bool setRequest(const TextRequest& request);
    bool openFont();
    bool prepareFace(FT_FaceRec_* face);
    void convertGlyph(FT_FaceRec_* face, char16_t codeUnit, GlyphOutline& record);
    // The characters of the last request that no installed font has, in text order, each
    // once (blanks and control characters are never missing).
    const std::u32string& missingCharacters() const { return missing_; }
    void layoutLetters();
    void flattenGlyphs();

    // For each group of the last outline set, the position in text() of the letter it
    // came from (letters without an outline, such as blanks, have no group).
    const std::vector<std::size_t>& groupLetters() const { return groupLetters_; }

    std::vector<GlyphOutline>& letters() { return letters_; }
    const std::vector<Vec3>& offsets() const { return offsets_; }
    const std::u16string& text() const { return text_; }
    const std::string& fontPath() const { return fontPath_; }
    // The last error code of the font engine or the compact-glyph decoder (kept for
    // diagnosis, never reported).
    int lastError() const { return lastError_; }

private:
    std::vector<GlyphOutline> letters_;
    std::vector<std::size_t> groupLetters_;
    std::vector<Vec3> offsets_;
    std::u16string text_;
    std::string fontPath_;
    int size_ = 0;
    int spacing_ = 0;
    int lastError_ = 0;
    // Set while a face of the compact-glyph format is open.
    std::unique_ptr<CompactGlyphFont> compact_;
    std::u32string missing_;

    // One character into its record, from the face, else from a fallback face.
    void convertCharacter(FT_FaceRec_* face, char32_t character, GlyphOutline& record);
    void convertFrom(FT_FaceRec_* face, const CompactGlyphFont* compact, unsigned glyph, GlyphOutline& record);
    // Faces opened for characters the chosen font lacks, by file and index; released with
    // the request's FreeType library.
    struct FallbackFace {
        std::string path;
        int index = 0;
        FT_FaceRec_* face = nullptr;
    };
    std::vector<FallbackFace> fallbacks_;
    FT_FaceRec_* fallbackFaceFor(char32_t character, FT_FaceRec_* chosen);
};

// Typed text into the document's outline set and contour list. The text is outlined into a
// fresh set; only when that succeeds and gives at least one letter are the document's
// outlines replaced by it and its contour list by the letters' contours. A failed request
// (empty text, unusable font, no character any font has) leaves both as they were. True on
// success. missing (when given) receives the characters no installed font has;
// letterNames, when given, receives on success the character of each group as UTF-8.
bool outlineText(const TextRequest& request, OutlineSet& outlines, std::vector<Contour>& contours,
                 std::u32string* missing = nullptr, std::vector<std::string>* letterNames = nullptr);

// The character size in 26.6 points for a size in points: ((dpi × size) / 72) × 64, in
// integer arithmetic.
std::int64_t textCharacterSize(int dpi, int size);

// Points of the longest segment a well-formed glyph outline yields (a cubic).
inline constexpr std::size_t kMaxGlyphSegmentPoints = 4;

// One segment list per contour of a loaded glyph; s converts the glyph's units to
// millimetres. A malformed outline (a run of control points that would make one segment of
// more than kMaxGlyphSegmentPoints points) gives no lists.
std::vector<std::vector<CSpline>> outlineToSegments(const GlyphOutlineView& outline, float s);

// Non-zero union of one letter's contours as integer paths.
IntPaths uniteGlyph(const std::vector<Contour>& contours);

}  // namespace qv
