// The stored print settings: what a damaged or hand-edited store turns into on reading,
// the exact keys, the presets and the print file name rules.
#include "slicing/print_param_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/user_default.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using testkit::TempDir;

int rowOf(const char* key) {
    for (int i = 0; i < kAdvancedRowCount; ++i)
        if (std::string(kAdvancedRows[i].key) == key) return i;
    return -1;
}

TEST(StoredNumberText, UnreadableGivesDefaultAndOutOfRangeIsClamped) {
    const struct {
        const char* stored;
        const char* expected;
    } cases[] = {
        {"50", "50"},  {" 75 ", "75"},     {"", "50"},     {"nan", "50"}, {"-nan", "50"}, {"inf", "50"},
        {"abc", "50"}, {"12abc", "50"},    {"0", "1"},     {"-3", "1"},   {"1000", "250"}, {"250", "250"},
        {"1", "1"},    {"249.5", "249.5"}, {"1e999", "50"},
        // Read as a typed number is read: no exponent, no hexadecimal, no comma.
        {"1e3", "50"}, {"2e2", "50"}, {"0x9", "50"}, {"1,5", "50"}, {".5", "1"}, {"100.", "100."},
    };
    // The print speed row: 1 to 250, default "50". A speed of 0 would later divide by zero.
    for (const auto& c : cases)
        EXPECT_EQ(sanitizedNumberText(c.stored, "50", 1.0f, 250.0f), c.expected) << '"' << c.stored << '"';
}

class StoredSettings : public ::testing::Test {
protected:
    TempDir dir;
    UserDefault store{dir.file("settings.json")};
};

TEST_F(StoredSettings, FreshStoreReadsTheDefaults) {
    const StoredPrintSettings s = readStoredPrintSettings(store);
    EXPECT_EQ(s.material, "PLA");
    EXPECT_EQ(s.quality, 1);
    EXPECT_EQ(s.platformTemp, 55);
    EXPECT_EQ(s.extruderTemp, 220);
    EXPECT_EQ(s.meshShape, -1);
    EXPECT_EQ(s.wasteMode, 1);
    EXPECT_EQ(s.slicerMode, 0);
    EXPECT_TRUE(s.brim);
    EXPECT_TRUE(s.fan);
    EXPECT_EQ(s.density, "0.07");
    for (int i = 0; i < kAdvancedRowCount; ++i) EXPECT_EQ(s.advanced[i], kAdvancedRows[i].defaultText) << i;
}

TEST_F(StoredSettings, DamagedValuesAreMadeUsableOnReading) {
    store.setStringForKey("PRINT_PARA_SPEED", "0");
    store.setStringForKey("PRINT_PARA_LAYERH", "2");
    store.setStringForKey("PRINT_PARA_TSPEED", "nan");
    store.setStringForKey("PRINT_PARA_SRATIO ", "");
    store.setStringForKey("PRINT_PARA_DENSITY", "inf");
    store.setStringForKey("PRINT_PARA_RESPEED", "40.5");  // the engine takes whole mm/s
    store.setIntegerForKey("PRINT_PARA__QUAL", 7);
    store.setIntegerForKey("PRINT_PARA__PTEMP", -40);
    store.setIntegerForKey("PRINT_PARA__ETEMP", 999);
    store.setIntegerForKey("PRINT_PARA__FSHAPE", 5);
    store.setIntegerForKey("PRINT_PARA_WASTEMOD", 9);
    const StoredPrintSettings s = readStoredPrintSettings(store);
    // Clamped into the one range each value has (slicing/value_ranges.h).
    EXPECT_EQ(s.advanced[rowOf("PRINT_PARA_SPEED")], "10");
    EXPECT_EQ(s.advanced[rowOf("PRINT_PARA_LAYERH")], "0.4");
    EXPECT_EQ(s.advanced[rowOf("PRINT_PARA_TSPEED")], "220");
    EXPECT_EQ(s.advanced[rowOf("PRINT_PARA_SRATIO ")], "60");
    EXPECT_EQ(s.advanced[rowOf("PRINT_PARA_RESPEED")], "41");
    EXPECT_EQ(s.density, "0.07");
    // A quality or mesh shape that names no button is the middle quality and no mesh.
    EXPECT_EQ(s.quality, 1);
    EXPECT_EQ(s.platformTemp, 0);
    EXPECT_EQ(s.extruderTemp, 260);
    EXPECT_EQ(s.meshShape, -1);
    EXPECT_EQ(s.wasteMode, 1);
    // What reaches the record is finite and inside every row's range.
    PrintParams p;
    for (int i = 0; i < kAdvancedRowCount; ++i) {
        const float v = std::stof(s.advanced[i]);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, kAdvancedRows[i].minVal) << kAdvancedRows[i].key;
        EXPECT_LE(v, kAdvancedRows[i].maxVal) << kAdvancedRows[i].key;
        setAdvancedValue(p, i, v);
    }
    EXPECT_GT(p.printSpeed, 0.0f);
    // Every value replaced is listed for the dialog to say, in reading order; a value
    // never stored (the empty one) is no replacement.
    std::vector<std::string> fixes;
    for (const StoredValueFix& f : s.fixes) fixes.push_back(std::string(f.captionWord) + " " + f.stored + " -> " + f.used);
    EXPECT_EQ(fixes, (std::vector<std::string>{"PRINT_QUANTITY 7 -> 1", "PARA_PlatForm -40 -> 0",
                                               "PARA_ExtrudeTemp 999 -> 260", "PARA_PlatFormMesh 5 -> -1",
                                               "PARA_PlatFormMesh2 inf -> 0.07", "TABNORMAL_LAYER 2 -> 0.4",
                                               "TABNORMAL_SPEED 0 -> 10", "TABNORMAL_TSPEED nan -> 220",
                                               "TAB2_RE_SPEED 40.5 -> 41"}));
    // The other end of each: a quality of -1, a nozzle that would not heat.
    store.setIntegerForKey("PRINT_PARA__QUAL", -1);
    store.setIntegerForKey("PRINT_PARA__ETEMP", 0);
    const StoredPrintSettings low = readStoredPrintSettings(store);
    EXPECT_EQ(low.quality, 1);
    EXPECT_EQ(low.extruderTemp, 170);
    std::vector<std::string> lowFixes;
    for (const StoredValueFix& f : low.fixes) lowFixes.push_back(std::string(f.captionWord) + " " + f.stored + " -> " + f.used);
    EXPECT_EQ(lowFixes[0], "PRINT_QUANTITY -1 -> 1");
    EXPECT_EQ(lowFixes[2], "PARA_ExtrudeTemp 0 -> 170");
    UserDefault fresh(dir.file("fresh.json"));
    EXPECT_TRUE(readStoredPrintSettings(fresh).fixes.empty());
}

TEST_F(StoredSettings, KeysAreWrittenExactlyAsEarlierVersionsSpeltThem) {
    StoredPrintSettings s;
    s.advanced[rowOf("PRINT_PARA_SRATIO ")] = "75";
    writeStoredPrintSettings(store, s);
    store.flush();
    EXPECT_EQ(store.getStringForKey("PRINT_PARA_SRATIO ", "x"), "75");
    EXPECT_EQ(store.getStringForKey("PRINT_PARA_SRATIO", "missing"), "missing");
    for (const char* key : {"PRINT_PARA__QUAL", "PRINT_PARA__FSHAPE", "PRINT_PARA_DECELATE", "PRINT_PARA_STRATDIS"}) {
        std::ifstream in(store.getFilePath());
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find(std::string("\"") + key + "\""), std::string::npos) << key;
    }
    UserDefault reread(store.getFilePath());
    EXPECT_EQ(readStoredPrintSettings(reread).advanced[rowOf("PRINT_PARA_SRATIO ")], "75");
}

TEST(AdvancedRows, PercentRowsBecomeFractions) {
    PrintParams p;
    const struct {
        const char* key;
        float typed;
        float PrintParams::*field;
        float expected;
    } cases[] = {
        {"PRINT_PARA_EXTRUDE", 120, &PrintParams::extrudeRatio, 1.2f},
        {"PRINT_PARA_COLORSPEED", 60, &PrintParams::colorChangeSpeedRatio, 0.6f},
        {"PRINT_PARA_SRATIO ", 45, &PrintParams::startSpeedRatio, 0.45f},
        {"PRINT_PARA_HANGSPEED", 30, &PrintParams::hangSpeedRatio, 0.3f},
        {"PRINT_PARA_ZACC", 300, &PrintParams::zAcceleration, 300.0f},
        {"PRINT_PARA_WASTE_WALLY", 570, &PrintParams::wasteWallY, 570.0f},
    };
    for (const auto& c : cases) {
        setAdvancedValue(p, rowOf(c.key), c.typed);
        EXPECT_FLOAT_EQ(p.*c.field, c.expected) << c.key;
    }
}

TEST(Presets, MaterialAndQuality) {
    const struct {
        const char* material;
        int extruder, platform;
    } materials[] = {{"PLA", 220, 55},  {"PM_FLEXIBLE", 220, 55}, {"PM_HIPS", 240, 105}, {"ABS", 220, 105},
                     {"QVF", 230, 95}, {"PETG", 230, 95},        {"NYLON", 190, 50},    {"", 190, 50}};
    for (const auto& m : materials) {
        EXPECT_EQ(materialPreset(m.material).extruderTemp, m.extruder) << m.material;
        EXPECT_EQ(materialPreset(m.material).platformTemp, m.platform) << m.material;
    }
    EXPECT_STREQ(qualityPreset(0).speed, "60");
    EXPECT_STREQ(qualityPreset(0).layerHeight, "0.3");
    EXPECT_STREQ(qualityPreset(1).speed, "50");
    EXPECT_STREQ(qualityPreset(1).layerHeight, "0.25");
    EXPECT_STREQ(qualityPreset(2).speed, "40");
    EXPECT_STREQ(qualityPreset(2).layerHeight, "0.18");
}

TEST(PrintFileName, BaseNameAndSafety) {
    const struct {
        const char* typed;
        const char* base;
        bool safe;
    } cases[] = {
        {"shop", "shop", true},
        {"  shop 2 ", "shop 2", true},
        {"../x", "x", true},
        {"a\\..\\b", "b", true},
        {"..", "..", false},
        {".hidden", ".hidden", false},
        {"a..b", "a..b", false},
        {"a:b", "a:b", false},
        {"tab\there", "tab\there", false},
        {"", "", false},
        {"   ", "", false},
        {"看板", "看板", true},
        {"bad\xff", "bad\xff", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printFileBaseName(c.typed), c.base) << c.typed;
        EXPECT_EQ(isSafePrintFileName(printFileBaseName(c.typed)), c.safe) << c.typed;
    }
}

TEST(PrintFileName, ProposedFromTheProjectName) {
    const struct {
        const char* project;
        int digits;
        const char* expected;
    } cases[] = {
        {"C:\\work\\shop.qvp", 7, "shop.qvp07"},
        {"/home/me/work/shop.qvp", 42, "shop.qvp42"},
        {"shop", 0, "shop00"},
        {"abcdefghijklmn", 5, "abcdefghijklmn05"},   // 14 bytes: kept whole
        {"abcdefghijklmno", 5, "abcdefghijkl05"},    // 15 bytes: cut to 12
        // 20 Chinese characters (60 bytes) keep their first 12.
        {"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸", 99, "一二三四五六七八九十甲乙99"},
        {"../../etc/passwd", 1, "passwd01"},
        {"..", 3, "03"},
    };
    for (const auto& c : cases) EXPECT_EQ(proposedPrintFileName(c.project, c.digits), c.expected) << c.project;
    // A character outside the basic plane is never split in half.
    const std::string emoji = "\xF0\x9F\x98\x80";
    std::string name = "abcdefghijk" + emoji + "xyz";
    EXPECT_EQ(proposedPrintFileName(name, 1), "abcdefghijk01");
}

}  // namespace
}  // namespace qv
