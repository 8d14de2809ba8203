/*
 * Defines the table of advanced dialog rows and ties each row to a PrintParams field by its index,
 * so a percent row can be converted between the value the dialog shows and the value the record
 * holds. On top of this it checks a whole record against the dialog's ranges, cleans stored number
 * texts, supplies material and quality presets, and builds safe print file names.
 * readStoredPrintSettings reads every key from the UserDefault store and passes each value through
 * a replacing rule that also logs a fix. writeStoredPrintSettings writes the same keys back. The
 * pointer table in advancedField must stay in the same order as kAdvancedRows.
 */
#include "slicing/print_param_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/user_default.h"
#include "platform/utf.h"

namespace qv {

namespace {
// A row's range in the units it shows: the value's own range, x 100 for a row in percent.
constexpr float lo(ValueRange r, double scale = 1.0) { return static_cast<float>(r.low * scale); }
// hi mirrors lo; for example, a value range of 0.5 to 2 read with a scale of 100 gives a shown
// range of 50 to 200.
constexpr float hi(ValueRange r, double scale = 1.0) { return static_cast<float>(r.high * scale); }
}  // namespace

// clang-format off
const std::array<AdvancedRow, kAdvancedRowCount> kAdvancedRows = {{
    {0, "TFLayerH", "ImageLayerH", "TextLayerH", "TABNORMAL_LAYER", "PRINT_PARA_LAYERH", "0.25", lo(PrintRange::kLayerHeight), hi(PrintRange::kLayerHeight), false, false},
    {0, "TFExtrude", "ImageExtrudeBG", "TextExtrude", "TABNORMAL_EXTRUDE", "PRINT_PARA_EXTRUDE", "120", lo(PrintRange::kExtrusionRatio, 100), hi(PrintRange::kExtrusionRatio, 100), true, false},
    {0, "TFSpeed", "ImageSpeed", "TextSpeed", "TABNORMAL_SPEED", "PRINT_PARA_SPEED", "50", lo(PrintRange::kPrintSpeed), hi(PrintRange::kPrintSpeed), false, false},
    {0, "TFITravelSpeed", "ImageTravelBG", "TextIdleSpeed", "TABNORMAL_TSPEED", "PRINT_PARA_TSPEED", "220", lo(PrintRange::kTravelSpeed), hi(PrintRange::kTravelSpeed), false, false},
    {0, "TFLayerHZ", "ImageLayerZBG", "TextLayerZ", "TABNORMAL_ZVAL", "PRINT_PARA_Z", "0.4", lo(PrintRange::kLiftHeight), hi(PrintRange::kLiftHeight), false, false},
    {0, "TFFirstExtrude", "ImageFirstExtrudeBG", "TextFirstExtrude", "TABNORMAL_1EXTRUDE", "PRINT_PARA_FIRSTEXTRUDE", "120", lo(PrintRange::kFirstExtrusionRatio, 100), hi(PrintRange::kFirstExtrusionRatio, 100), false, false},
    {0, "TFFirstSpeed", "ImageBGFirstSpeed", "TextFirstSpeed", "TABNORMAL_1SPEED", "PRINT_PARA_FIRSTSPEED", "20", lo(PrintRange::kFirstLayerSpeed), hi(PrintRange::kFirstLayerSpeed), false, false},
    {1, "TFReExtrudeS", "ImageReExtrudeSBG", "TextReExturdeS", "TAB2_RE_SPEED", "PRINT_PARA_RESPEED", "300", lo(PrintRange::kRetractSpeed), hi(PrintRange::kRetractSpeed), false, true},
    {1, "TFReExtrudeL", "ImageReExtrudeLBG", "TextREExtrudeL", "TAB2_RE_LEN", "PRINT_PARA_RELEN", "10", lo(PrintRange::kRetractLength), hi(PrintRange::kRetractLength), false, false},
    {1, "TFExtrudeS", "ImageExtrudeSBG", "TextExtrudeS", "TAB2_RE_SSPEED", "PRINT_PARA_EXSPEED", "200", lo(PrintRange::kExtrudeSpeed), hi(PrintRange::kExtrudeSpeed), false, true},
    {1, "TFExtrudeL", "ImageExtrudeLBG", "TextExtrudeL", "TAB2_RE_SLEN", "PRINT_PARA_LEN", "0", lo(PrintRange::kExtraLength), hi(PrintRange::kExtraLength), false, false},
    {1, "TFRetractExtrude", "ImageBGRetractExtrude", "TextRetractExtrude", "TAB2_RE_EXTRUDERLEN", "PRINT_PARA_EXTRUDE_LEN", "1.3", lo(PrintRange::kRetractExtrudeLength), hi(PrintRange::kRetractExtrudeLength), false, false},
    {2, "TFColorSpeed", "ImageColorSppedBG", "TextColorSpeed", "TABCC_SPEED", "PRINT_PARA_COLORSPEED", "60", lo(PrintRange::kColourChangeSpeedRatio, 100), hi(PrintRange::kColourChangeSpeedRatio, 100), true, false},
    {2, "TFWaste", "ImageBGWaste", "TextWaste", "TABCC_LEN", "PRINT_PARA_WASTE_LEN", "230", 0.0f, 500.0f, false, false},
    {2, "TFWasteZ", "ImageBGWasteZ", "TextWasteZ", "TABCC_HEIGHT", "PRINT_PARA_WASTE_Z", "5", 5.0f, 100.0f, false, false},
    {2, "TFWasteOff", "ImageBGWasteOff", "TextWasteOff", "TABCC_OFFSET", "PRINT_PARA_WASTE_OFF", "10", 5.0f, 25.0f, false, false},
    // The wall rows share the height and offset rows' backgrounds: only one pair shows at a time.
    {2, "TFWasteWallX", "ImageBGWasteZ", "TextWasteWallX", "TABCC_POSX", "PRINT_PARA_WASTE_WALLX", "0", 0.0f, 600.0f, false, false},
    {2, "TFWasteWallY", "ImageBGWasteOff", "TextWasteWallY", "TABCC_POSY", "PRINT_PARA_WASTE_WALLY", "580", 0.0f, 600.0f, false, false},
    {3, "TFDecelate", "ImageDecelateBG", "TextDecelate", "TABOTHER_AREA", "PRINT_PARA_DECELATE", "200", lo(PrintRange::kDecelerateArea), hi(PrintRange::kDecelerateArea), false, true},
    {3, "TFDac", "ImageDacBG", "TextDac", "TABOTHER_STARTSPEED", "PRINT_PARA_SRATIO ", "60", lo(PrintRange::kStartSpeedRatio, 100), hi(PrintRange::kStartSpeedRatio, 100), true, false},
    {3, "TFDacDis", "ImageDacDisBG", "TextDacDis", "TABOTHER_STARTDIS", "PRINT_PARA_STRATDIS", "20", lo(PrintRange::kStartDistance), hi(PrintRange::kStartDistance), false, true},
    {3, "TFHangSpeed", "ImageHangSpeedBG", "TextHangSpeed", "TABOTHER_HANGESPEED", "PRINT_PARA_HANGSPEED", "60", lo(PrintRange::kHangSpeedRatio, 100), hi(PrintRange::kHangSpeedRatio, 100), true, false},
    {3, "TFITravelAcc", "ImageACCBG", "TextIdleAcc", "TABOTHER_ACC", "PRINT_PARA_ACC", "2000", lo(PrintRange::kAcceleration), hi(PrintRange::kAcceleration), false, true},
    {3, "TFLayerHZSpeed", "ImageLayerZSpeedBG", "TextLayerZSpeed", "TABOTHER_ZSPEED", "PRINT_PARA_ZSPEED", "40", lo(PrintRange::kZSpeed), hi(PrintRange::kZSpeed), false, false},
    {3, "TFZAcc", "ImageZACCBG", "TextZAcc", "TABOTHER_ZACC", "PRINT_PARA_ZACC", "500", lo(PrintRange::kZAcceleration), hi(PrintRange::kZAcceleration), false, true},
}};
// clang-format on

namespace {
// Builds the field pointers fresh for each record, in kAdvancedRows order: index 13
// (kWasteLengthRow) gives &p.wasteLength, and index 1 gives &p.extrudeRatio.
float* advancedField(PrintParams& p, int row) {
    float* fields[kAdvancedRowCount] = {
        &p.layerHeight,     &p.extrudeRatio,    &p.printSpeed,   &p.travelSpeed,          &p.zValue,
        &p.firstLayerExtrude, &p.firstLayerSpeed, &p.retractSpeed, &p.retractLength,      &p.exSpeed,
        &p.exLength,        &p.retractExtrudeLength, &p.colorChangeSpeedRatio, &p.wasteLength, &p.wasteHeight,
        &p.wasteOffset,     &p.wasteWallX,      &p.wasteWallY,   &p.decelerate,           &p.startSpeedRatio,
        &p.startDistance,   &p.hangSpeedRatio,  &p.acceleration, &p.zSpeed,               &p.zAcceleration};
    // Any row outside 0..24 gives nullptr, and every caller treats nullptr as "no field".
    return row >= 0 && row < kAdvancedRowCount ? fields[row] : nullptr;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Removes spaces, tabs, CR and LF from both ends; a text made only of blanks becomes empty.
std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}
}  // namespace

void setAdvancedValue(PrintParams& params, int row, float value) {
    // A percent row stores the typed value divided by 100, so 120 typed in the extrusion row is
    // stored as 1.2. An unknown row changes nothing.
    if (float* f = advancedField(params, row)) *f = kAdvancedRows[row].percent ? value / 100.0f : value;
}

float advancedValue(const PrintParams& params, int row) {
    // The const_cast only reuses the shared pointer table; the field is read through it and never
    // written.
    float* f = advancedField(const_cast<PrintParams&>(params), row);
    if (!f) return 0.0f;
    // An unknown row reads as 0; a percent row is scaled back, so a stored 1.2 is shown as 120.
    return kAdvancedRows[row].percent ? *f * 100.0f : *f;
}

// The checks run in a fixed order and the first failure is returned; a default PrintValueOutside,
// whose captionWord is "", means everything passed.
PrintValueOutside printValueOutsideRange(const PrintParams& p) {
    auto outside = [](const char* word, float shown, float low, float high) {
        PrintValueOutside o;
        o.captionWord = word;
        o.shown = shown;
        o.low = low;
        o.high = high;
        return o;
    };
    const float platform = static_cast<float>(p.platformTemp), extruder = static_cast<float>(p.extruderTemp);
    if (!withinRange(platform, PrintRange::kPlatformTemp))
        return outside("PARA_PlatForm", platform, static_cast<float>(PrintRange::kPlatformTemp.low),
                       static_cast<float>(PrintRange::kPlatformTemp.high));
    if (!withinRange(extruder, PrintRange::kExtruderTemp))
        return outside("PARA_ExtrudeTemp", extruder, static_cast<float>(PrintRange::kExtruderTemp.low),
                       static_cast<float>(PrintRange::kExtruderTemp.high));
    // A meshShape of -1 means no hole fill, so the density is only checked when a shape is chosen.
    if (p.meshShape > -1 && !withinRange(p.density, kDensityMin, kDensityMax))
        return outside("PARA_PlatFormMesh2", p.density, kDensityMin, kDensityMax);
    for (int row = 0; row < kAdvancedRowCount; ++row) {
        const AdvancedRow& r = kAdvancedRows[row];
        const float* f = advancedField(const_cast<PrintParams&>(p), row);
        // A percent row's record holds the typed value / 100.0f: its ends divided the same
        // way keep every value the dialog took inside.
        const float scale = r.percent ? 100.0f : 1.0f;
        // A row shown as 50..200 percent is checked against 0.5..2 in the record, and a failure is
        // reported as *f x 100. In a whole row a fraction fails even when it lies inside the
        // range.
        if (!withinRange(*f, r.minVal / scale, r.maxVal / scale) || (r.whole && *f != std::floor(*f)))
            return outside(r.word, *f * scale, r.minVal, r.maxVal);
    }
    return {};
}

std::string sanitizedNumberText(const std::string& stored, const std::string& defaultText, float minVal, float maxVal,
                                bool whole) {
    const std::string text = trimmed(stored);
    // Read as a typed number is read: a text the dialog would refuse is no stored value.
    double v = typedNumber(text);
    // Any non-finite reading falls back to defaultText, untouched.
    if (!std::isfinite(v)) return defaultText;
    // A whole row rounds a fraction first: "2.6" becomes "3" when 3 is in range. If the rounded
    // value is out of range, that rounded value goes on to the clamp below.
    if (whole && v != std::floor(v)) {
        v = std::round(v);
        if (textValueWithinRange(v, minVal, maxVal)) return std::to_string(static_cast<long long>(v));
    }
    // Compared as the dialog compares a typed value (in single precision).
    if (!textValueWithinRange(v, minVal, maxVal)) {
        char buf[32];
        // A value below the range gives the low end, anything else the high end, written with %g;
        // for example 2000 gives "2000".
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v < minVal ? minVal : maxVal));
        return buf;
    }
    // A value inside the range is returned as its trimmed text, so it keeps its own spelling.
    return text;
}

int clampedStoredInt(int stored, int minVal, int maxVal) { return std::clamp(stored, minVal, maxVal); }

// The preset is {extruderTemp, platformTemp}; "PM_HIPS", for example, gives 240 and 105. Any
// unknown material name gets 190 and 50.
MaterialPreset materialPreset(const std::string& m) {
    if (m == "PLA" || m == "PM_PLA" || m == "PM_FLEXIBLE") return {220, 55};
    if (m == "PM_HIPS") return {240, 105};
    if (m == "ABS" || m == "PM_ABS") return {220, 105};
    if (m == "QVF" || m == "PETG") return {230, 95};
    return {190, 50};
}

// Only 0 and 2 have their own presets; 1 and every other integer get the middle one. The fields
// are in the order speed, layer height, extrude.
QualityPreset qualityPreset(int quality) {
    if (quality == 0) return {"60", "0.3", "140"};
    if (quality == 2) return {"40", "0.18", "80"};
    return {"50", "0.25", "110"};
}

std::string printFileBaseName(const std::string& text) {
    const size_t cut = text.find_last_of("/\\");
    return trimmed(cut == std::string::npos ? text : text.substr(cut + 1));
}

namespace {
// Refuses control bytes, DEL and the listed punctuation. Bytes 0x80 and above pass, so multi-byte
// UTF-8 characters survive.
bool isUnsafeByte(unsigned char c) {
    if (c < 0x20 || c == 0x7f) return true;
    switch (c) {
        case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return true;
        default:
            return false;
    }
}
}  // namespace

// Fails on an empty or padded name, a leading dot, any "..", or an unsafe byte. Last of all, the
// name must decode as strict UTF-8; the decoded text is thrown away.
bool isSafePrintFileName(const std::string& name) {
    if (name.empty() || name != trimmed(name)) return false;
    if (name.find("..") != std::string::npos || name.front() == '.') return false;
    for (unsigned char c : name)
        if (isUnsafeByte(c)) return false;
    std::u16string check;
    return utf::decodeUtf8Strict(name, check);
}

// Unsafe bytes are dropped first, then leading dots, then runs of dots are shortened, and only
// then is the length cut.
std::string proposedPrintFileName(const std::string& projectName, int twoDigits) {
    std::string base;
    for (unsigned char c : printFileBaseName(projectName))
        if (!isUnsafeByte(c)) base.push_back(static_cast<char>(c));
    while (!base.empty() && base.front() == '.') base.erase(base.begin());
    // Each pass removes one dot of a run: "a...b" becomes "a..b" and then "a.b".
    for (size_t dots; (dots = base.find("..")) != std::string::npos;) base.erase(dots, 1);
    // The test is on bytes and the cut is on UTF-16 units, so a 14-byte name stays whole while a
    // 15-byte one keeps at most 12 units.
    if (base.size() >= 15) {
        std::u16string wide = utf::decodeUtf8Lenient(base);
        size_t keep = std::min<size_t>(12, wide.size());
        // Never split a surrogate pair.
        if (keep > 0 && keep < wide.size() && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
        // The result is trimmed again because the cut can leave a trailing blank.
        base = trimmed(utf::encodeUtf8Lenient(wide.substr(0, keep)));
    }
    char digits[8];
    // The number is clamped to 0..99 and written as two digits, so 7 gives "07" and 150 gives
    // "99"; "My Part" with 7 becomes "My Part07".
    std::snprintf(digits, sizeof digits, "%02d", std::clamp(twoDigits, 0, 99));
    return base + digits;
}

// Each advanced text starts from its row's default, so a record that was never read already holds
// usable texts.
StoredPrintSettings::StoredPrintSettings() {
    for (int i = 0; i < kAdvancedRowCount; ++i) advanced[i] = kAdvancedRows[i].defaultText;
}

StoredPrintSettings readStoredPrintSettings(UserDefault& store) {
    using namespace PrintParaKey;
    StoredPrintSettings s;
    s.printerType = store.getStringForKey(kPrinterType, "");
    s.material = store.getStringForKey(kMaterial, "PLA");
    // A stored value that cannot be used as it stands is replaced, and the replacement is
    // kept in fixes for the dialog to say.
    auto choice = [&s](int stored, int low, int high, int otherwise, const char* word) {
        // An in-range value is used as stored. Otherwise the fallback is used and a fix is logged
        // with the stored value, the range and the fallback.
        if (stored >= low && stored <= high) return stored;
        s.fixes.push_back({word, std::to_string(stored), static_cast<float>(low), static_cast<float>(high),
                           std::to_string(otherwise)});
        return otherwise;
    };
    // A temperature outside its range is clamped to the nearer end instead of being replaced by a
    // default, and a fix is logged only when the value actually changed.
    auto temperature = [&s](int stored, ValueRange range, const char* word) {
        const int low = static_cast<int>(range.low), high = static_cast<int>(range.high);
        const int used = clampedStoredInt(stored, low, high);
        if (used != stored)
            s.fixes.push_back({word, std::to_string(stored), static_cast<float>(low), static_cast<float>(high),
                               std::to_string(used)});
        return used;
    };
    // The quality decides the first layer's height, the mesh shape whether the hole fill is
    // printed: neither changes unsaid. A value that names no button is the middle quality and
    // no mesh, as when nothing was stored.
    s.quality = choice(store.getIntegerForKey(kQuality, 1), 0, 2, 1, "PRINT_QUANTITY");
    auto number = [&s, &store](const char* key, const char* defaultText, float minVal, float maxVal, const char* word,
                               bool whole = false) {
        const std::string stored = store.getStringForKey(key, defaultText);
        std::string used = sanitizedNumberText(stored, defaultText, minVal, maxVal, whole);
        // A fix is logged only for a non-blank stored text whose result differs from its trimmed
        // form, so a blank text falls back silently and a value that only lost its surrounding
        // blanks is not reported.
        if (!trimmed(stored).empty() && used != trimmed(stored)) s.fixes.push_back({word, stored, minVal, maxVal, used});
        return used;
    };
    s.platformTemp = temperature(store.getIntegerForKey(kPlatformTemp, 55), PrintRange::kPlatformTemp, "PARA_PlatForm");
    s.extruderTemp = temperature(store.getIntegerForKey(kExtruderTemp, 220), PrintRange::kExtruderTemp, "PARA_ExtrudeTemp");
    s.meshShape = choice(store.getIntegerForKey(kMeshShape, -1), -1, 2, -1, "PARA_PlatFormMesh");
    // Any nonzero stored value becomes 1 without a fix, so these two modes are always 0 or 1.
    s.slicerMode = store.getIntegerForKey(kSlicerMode, 0) != 0 ? 1 : 0;
    s.wasteMode = store.getIntegerForKey(kWasteMode, 1) != 0 ? 1 : 0;
    s.brim = store.getBoolForKey(kBrim, true);
    s.fan = store.getBoolForKey(kFan, true);
    s.density = number(kDensity, kDefaultDensityText, kDensityMin, kDensityMax, "PARA_PlatFormMesh2");
    for (int i = 0; i < kAdvancedRowCount; ++i) {
        const AdvancedRow& row = kAdvancedRows[i];
        // Every advanced row goes through the same rule with its own key, default, range and whole
        // flag from the table.
        s.advanced[i] = number(row.key, row.defaultText, row.minVal, row.maxVal, row.word, row.whole);
    }
    return s;
}

// Writes the same keys that readStoredPrintSettings reads, using the values as they are, without
// cleaning them again; fixes are not stored.
void writeStoredPrintSettings(UserDefault& store, const StoredPrintSettings& s) {
    using namespace PrintParaKey;
    store.setStringForKey(kPrinterType, s.printerType);
    store.setStringForKey(kMaterial, s.material);
    store.setIntegerForKey(kQuality, s.quality);
    store.setIntegerForKey(kPlatformTemp, s.platformTemp);
    store.setIntegerForKey(kExtruderTemp, s.extruderTemp);
    store.setIntegerForKey(kMeshShape, s.meshShape);
    store.setIntegerForKey(kSlicerMode, s.slicerMode);
    store.setIntegerForKey(kWasteMode, s.wasteMode);
    store.setBoolForKey(kBrim, s.brim);
    store.setBoolForKey(kFan, s.fan);
    store.setStringForKey(kDensity, s.density);
    for (int i = 0; i < kAdvancedRowCount; ++i) store.setStringForKey(kAdvancedRows[i].key, s.advanced[i]);
}

}  // namespace qv
