#pragma once
// The stored print settings: the keys under which the print-parameter dialog keeps its
// values between runs, their defaults and ranges, the material and quality presets, and
// the rules that turn what was stored or typed into values the slicing run can use.
//
// Keys are spelt exactly as earlier versions of the program wrote them (a trailing blank,
// double underscores and misspellings included), so settings written before still load.

#include <array>
#include <string>
#include <vector>

#include "slicing/print_params.h"
#include "slicing/value_ranges.h"

namespace qv {

class UserDefault;

namespace PrintParaKey {
inline constexpr const char* kPrinterType = "PRINT_PARA_PTYPE";
inline constexpr const char* kMaterial = "PRINT_PARA_MATERIAL";
inline constexpr const char* kQuality = "PRINT_PARA__QUAL";
inline constexpr const char* kPlatformTemp = "PRINT_PARA__PTEMP";
inline constexpr const char* kExtruderTemp = "PRINT_PARA__ETEMP";
inline constexpr const char* kMeshShape = "PRINT_PARA__FSHAPE";
inline constexpr const char* kSlicerMode = "PRINT_PARA_SLICERMOD";
inline constexpr const char* kWasteMode = "PRINT_PARA_WASTEMOD";
inline constexpr const char* kBrim = "PRINT_PARA_BRIM";
inline constexpr const char* kFan = "PRINT_PARA_FAN";
inline constexpr const char* kDensity = "PRINT_PARA_DENSITY";
}  // namespace PrintParaKey

inline constexpr const char* kDefaultDensityText = "0.07";
inline constexpr float kDensityMin = 0.0f, kDensityMax = 1.0f;

// One numeric field of the advanced tabs. Rows are numbered in creation order; the
// dialog tags row i with kFirstAdvancedTag + i.
struct AdvancedRow {
    int tab;  // 0 Normal, 1 Retract, 2 Colour change, 3 Other
    const char* field;
    const char* image;
    const char* label;
    const char* word;
    const char* key;
    const char* defaultText;
    float minVal, maxVal;
    bool percent;  // the record holds the typed value / 100
    bool whole;    // whole numbers only: the engine or the printer rounds the value to a whole one
};

inline constexpr int kAdvancedRowCount = 25;
inline constexpr int kFirstAdvancedTag = 3000;
inline constexpr int kLayerHeightRow = 0, kExtrudeRow = 1, kSpeedRow = 2;
inline constexpr int kWasteLengthRow = 13;
extern const std::array<AdvancedRow, kAdvancedRowCount> kAdvancedRows;

// Writes the numeric value of advanced row `row` into its record field.
void setAdvancedValue(PrintParams& params, int row, float value);
// Reads it back in the units the field shows (percent rows x 100).
float advancedValue(const PrintParams& params, int row);

// A stored number text made safe to show and use: a text that is no typed number
// (typedNumber: "2e2" and "nan" are none) gives the default text, a value outside
// [minVal, maxVal] (compared as withinRange) is clamped (a speed of 0 would later divide by
// zero in the slicer configuration). The dialog says every such replacement (StoredPrintSettings::fixes).
// A row of whole numbers (whole) takes a stored fraction at the nearest whole number.
std::string sanitizedNumberText(const std::string& stored, const std::string& defaultText, float minVal, float maxVal,
                                bool whole = false);
// A stored integer clamped into [minVal, maxVal].
int clampedStoredInt(int stored, int minVal, int maxVal);

// A value of a print record outside the range the dialog takes it in, for the person: the
// caption word of its field, the value and the range as the field shows them (percent rows
// x 100). captionWord is "" when every value lies within.
struct PrintValueOutside {
    const char* captionWord = "";
    float shown = 0.0f;
    float low = 0.0f, high = 0.0f;
};
// The first such value: the two temperatures, the density when a hole-fill shape uses it,
// then the advanced rows in order (a fraction in a row of whole numbers counts as outside). Compared as the dialog compares (withinRange), so every
// record the dialog hands over passes; a record from elsewhere (a stored setting, another
// caller) with a value outside is refused by the slicing job, never changed.
PrintValueOutside printValueOutsideRange(const PrintParams& params);

struct MaterialPreset {
    int extruderTemp;
    int platformTemp;
};
MaterialPreset materialPreset(const std::string& material);

struct QualityPreset {
    const char* speed;
    const char* layerHeight;
    const char* extrude;  // what an out-of-range extrusion field falls back to
};
QualityPreset qualityPreset(int quality);

// The print file name: the part after the last '/' or '\\', with leading and trailing
// blanks removed. The name later names files in the writable folder, so it must stay a
// plain name there.
std::string printFileBaseName(const std::string& text);
// True for a name made of safe characters only: no separators, no "..", no control
// characters, none of the characters other systems refuse in names, not empty.
bool isSafePrintFileName(const std::string& name);
// The file name the dialog proposes for a project: its base name with unsafe characters
// dropped, cut to 12 UTF-16 characters when it is 15 bytes or longer, and two digits.
std::string proposedPrintFileName(const std::string& projectName, int twoDigits);

// A stored value that could not be used as it stood: the caption word of its field, the
// stored text, the field's range and the text used instead.
struct StoredValueFix {
    const char* captionWord;
    std::string stored;
    float minVal, maxVal;
    std::string used;
};

// The 36 stored settings as one record: basic values with their own type, the advanced
// values as typed texts. Reading sanitises every value (see sanitizedNumberText) and lists
// each quality, mesh shape, temperature, density or advanced value it had to replace in
// fixes, which the dialog says when it opens: a stored value is never changed unsaid.
struct StoredPrintSettings {
    std::string printerType;
    std::string material = "PLA";
    int quality = 1;
    int platformTemp = 55;
    int extruderTemp = 220;
    int meshShape = -1;
    int slicerMode = 0;
    int wasteMode = 1;
    bool brim = true;
    bool fan = true;
    std::string density = kDefaultDensityText;
    std::array<std::string, kAdvancedRowCount> advanced;
    std::vector<StoredValueFix> fixes;  // filled by readStoredPrintSettings only

    StoredPrintSettings();
};
StoredPrintSettings readStoredPrintSettings(UserDefault& store);
void writeStoredPrintSettings(UserDefault& store, const StoredPrintSettings& settings);

}  // namespace qv
