// The slicer settings record, its clamp rules and the configuration file it is written to.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "slicing/job_settings.h"
#include "slicing/slicer_config_file.h"
#include "slicing/slicer_settings.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

// Reads in binary so that line ends reach the comparisons as written, with no translation.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each call writes into its own temporary folder, so no case sees another case's file.
std::string written(const SlicerSettings& s) {
    testkit::TempDir dir;
    writeSlicerConfigFile(dir.file("config-fdm.cfg"), s);
    return readAll(dir.file("config-fdm.cfg"));
}

// The value written for one key of one section ("" for the top block).
std::string valueOf(const std::string& file, const std::string& section, const std::string& key) {
    // Lines before the first bracketed header belong to section "". A header such as "[shell]"
    // loses its first and last characters and becomes "shell".
    std::istringstream in(file);
    std::string line;
    std::string current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        // The rfind at position 0 is a prefix test. The value is whatever follows "key = ": for
        // "count = 1", key.size() + 3 is 8, leaving "1". Only the first match in the section
        // counts.
        if (current == section && line.rfind(key + " = ", 0) == 0) return line.substr(key.size() + 3);
    }
    // An absent key gives a marker that no expected value equals, so the comparison fails visibly.
    return "<missing>";
}

// The default record must write exactly the checked-in golden file, so any change to a key, its
// order, a default or its formatting shows up here.
TEST(SlicerConfigFile, DefaultsMatchTheKeyTablesByteForByte) {
    SlicerSettings s;
    const std::string golden = readAll(std::string(QV_SOURCE_DIR) + "/tests/slicing/data/config-fdm-defaults.cfg");
    // readAll gives an empty string for a file it cannot open, so this keeps a missing golden file
    // from passing against an empty write.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(written(s), golden);
}

TEST(SlicerConfigFile, KeyAndSectionCounts) {
    const auto& keys = slicerSettingKeys();
    EXPECT_EQ(keys.size(), 306u);
    const std::string file = written(SlicerSettings{});
    int sections = 0, blanks = 0, lines = 0;
    std::istringstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        ++lines;
        if (line.empty()) ++blanks;
        else if (line.front() == '[') ++sections;
    }
    EXPECT_EQ(sections, 34);
    EXPECT_EQ(blanks, 34);
    // 306 key lines, 34 headers and 34 blank lines make 374. Since the blanks equal the headers,
    // each header follows one blank line, and the file ends without a trailing blank.
    EXPECT_EQ(lines, 374);
    EXPECT_EQ(file.find('\r'), std::string::npos);
    // The top block comes first, opening with precision.
    EXPECT_EQ(file.rfind("precision = 0.1\nfilamentDiameter = 1.75\n", 0), 0u);
    EXPECT_NE(file.find("fixPolyClockwise = true\n\n[coordTransform]\nenable = false\n"), std::string::npos);
}

TEST(SlicerSettingsClamp, RangesAndCrossFieldRules) {
    struct Case {
        const char* what;
        void (*set)(SlicerSettings&);
        const char* section;
        const char* key;
        const char* expected;
    };
    // Clamping happens when the file is written. A value below its range is raised and one above
    // is lowered. Vase mode rewrites other sections. A NaN falls back to the default. An
    // enumeration is written by name.
    const Case cases[] = {
        {"first layer below range", [](SlicerSettings& s) { s.top.firstLayerHeight = 0.005f; }, "", "firstLayerHeight", "0.01"},
        {"prime tower wall too thin",
         [](SlicerSettings& s) {
             // The expected inner size of 19.6 lies 0.4 under the outer size of 20.
             s.primeTower.outerSize0 = 20.0f;
             s.primeTower.innerSize0 = 19.8f;
         },
         "primeTower", "innerSize0", "19.6"},
        {"vase mode forces one shell",
         [](SlicerSettings& s) {
             s.spiralize.vaseMode = true;
             s.shell.count = 3;
         },
         "shell", "count", "1"},
        {"vase mode clears the infill", [](SlicerSettings& s) { s.spiralize.vaseMode = true; }, "infill", "density", "0"},
        {"support step against the layer height",
         [](SlicerSettings& s) {
             // A support step of 0.2 over a 0.1 layer is written as 0.15.
             s.top.layerHeight = 0.1f;
             s.lineSupport.deltaZ = 0.2f;
         },
         "lineSupport", "deltaZ", "0.15"},
        {"negative default keeps no decimals", [](SlicerSettings&) {}, "shell", "startClosestX0", "-10000"},
        {"int at its upper bound stays an int", [](SlicerSettings& s) { s.top.lineNumberMod = 2000000000; }, "",
         "lineNumberMod", "1000000000"},
        {"not a number takes the default",
         [](SlicerSettings& s) { s.top.pathWidth = std::numeric_limits<float>::quiet_NaN(); }, "", "pathWidth", "0.4"},
        {"enumeration as its name", [](SlicerSettings& s) { s.fan.state = 3; }, "fan", "state", "toPresetHeight"},
    };
    // Every case starts again from a default record.
    for (const Case& c : cases) {
        SlicerSettings s;
        c.set(s);
        EXPECT_EQ(valueOf(written(s), c.section, c.key), c.expected) << c.what;
    }
}

// The writer clamps its own copy, so 2.0 is written as 0.5 while the caller's record keeps 2.0.
// Only clampSlicerSettings changes the record itself.
TEST(SlicerSettingsClamp, WriterClampsACopyOnly) {
    SlicerSettings s;
    s.top.firstLayerHeight = 2.0f;
    EXPECT_EQ(valueOf(written(s), "", "firstLayerHeight"), "0.5");
    EXPECT_EQ(s.top.firstLayerHeight, 2.0f);
    clampSlicerSettings(s);
    EXPECT_FLOAT_EQ(s.top.firstLayerHeight, 0.5f);
}

// A value a person types is never moved into its range: at either end of every typed key's
// range (the float nearest it) it passes and is written as it is; one step beyond, or not a
// number, it is named and the file is not written, and clamping leaves it alone.
TEST(SlicerSettingsClamp, ATypedValueOutsideItsRangeIsRefusedNeverClamped) {
    int typed = 0;
    for (const SlicerKeyInfo& info : slicerSettingKeys()) {
        if (!info.typed) continue;
        ++typed;
        // Top-block keys have no prefix, and the others become "section.key", the form the refusal
        // message uses.
        const std::string name = (*info.section ? std::string(info.section) + "." : std::string()) + info.key;
        SCOPED_TRACE(name);
        // The setter below writes through a void pointer as either float or int, so every typed
        // key must be one of these two types.
        ASSERT_TRUE(info.clamped);
        ASSERT_TRUE(info.type == SlicerKeyType::Float || info.type == SlicerKeyType::Int);
        auto set = [&info](SlicerSettings& s, double v) {
            void* field = info.field(s);
            if (info.type == SlicerKeyType::Float) *static_cast<float*>(field) = static_cast<float>(v);
            else *static_cast<int*>(field) = static_cast<int>(v);
        };
        // The ends are taken as floats, so each checks the float nearest the range end.
        const float low = static_cast<float>(info.low), high = static_cast<float>(info.high);
        for (float end : {low, high}) {
            SlicerSettings s;
            set(s, end);
            EXPECT_EQ(typedSettingOutsideRange(s), "") << end;
            std::ostringstream text;
            // The expected text uses the stream's default formatting, the same form the writer
            // must produce.
            text << end;
            EXPECT_EQ(valueOf(written(s), info.section, info.key), text.str());
        }
        // An Int goes one whole unit outside its range. A Float goes one representable step past
        // its end, toward -1e9 or 1e9.
        const double beyond[] = {info.type == SlicerKeyType::Int ? info.low - 1 : std::nextafter(low, -1e9f),
                                 info.type == SlicerKeyType::Int ? info.high + 1 : std::nextafter(high, 1e9f)};
        for (double v : beyond) {
            SlicerSettings s;
            set(s, v);
            const SlicerSettings before = s;
            EXPECT_NE(typedSettingOutsideRange(s).find(name + " = "), std::string::npos);
            testkit::TempDir dir;
            EXPECT_THROW(writeSlicerConfigFile(dir.file("config-fdm.cfg"), s), std::invalid_argument);
            EXPECT_FALSE(std::filesystem::exists(dir.file("config-fdm.cfg"))) << "nothing written";
            clampSlicerSettings(s);
            // A raw byte comparison checks the field without reading it as the other type.
            EXPECT_EQ(std::memcmp(info.field(s), info.field(const_cast<SlicerSettings&>(before)), 4), 0);
        }
    }
    EXPECT_GT(typed, 30);
    // The person's words for the two the checks found changed unsaid.
    SlicerSettings s;
    s.top.layerHeight = 0.6f;
    // The message has the form "key = value lies outside low to high".
    EXPECT_EQ(typedSettingOutsideRange(s), "layerHeight = 0.6 lies outside 0.1 to 0.4");
    // Reset so that only platTemp is outside its range.
    s = SlicerSettings{};
    s.top.platTemp = -5;
    EXPECT_EQ(typedSettingOutsideRange(s), "platTemp = -5 lies outside 0 to 200");
    // With platTemp back at 0, only the NaN layer height remains, and it is refused.
    s.top.platTemp = 0;
    s.top.layerHeight = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(typedSettingOutsideRange(s), "layerHeight = nan lies outside 0.1 to 0.4");
}

TEST(SlicerEnumNames, FilledOnceAndUnknownValuesThrow) {
    // A second fill must leave the names as they were.
    initSlicerEnumNames();
    initSlicerEnumNames();
    EXPECT_EQ(slicerEnumName(SlicerEnum::FanState, 4), "printingRaftTop");
    EXPECT_EQ(slicerEnumValue(SlicerEnum::InfillShape, "3dInfill"), 3);
    EXPECT_EQ(slicerEnumName(SlicerEnum::StartEndFlavor, 0), "tamsinel");
    try {
        slicerEnumName(SlicerEnum::TravelLift, 3);
        FAIL() << "no throw";
    } catch (const std::out_of_range& e) {
        // An unknown value surfaces the map's own out_of_range message.
        EXPECT_STREQ(e.what(), "bimap<>: invalid key");
    }
    // A value without a name leaves the configuration file incomplete and the job failed.
    SlicerSettings s;
    // The value 7 has no name, so the writer throws before it can produce a file.
    s.travel.travelLift = 7;
    testkit::TempDir dir;
    EXPECT_THROW(writeSlicerConfigFile(dir.file("c.cfg"), s), std::out_of_range);
}

TEST(SlicerConfigFile, UnopenableFileThrowsWithItsPath) {
    try {
        writeSlicerConfigFile("/nonexistent-folder/config-fdm.cfg", SlicerSettings{});
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "fail to open file /nonexistent-folder/config-fdm.cfg");
    }
}

TEST(SlicerDiskFile, SeekAndChunkedReadsThroughTheStreamBuffer) {
    testkit::TempDir dir;
    std::string bytes(10000, 'a');
    // The letters a to z repeat, so the last byte, at index 9999, is 'a' + 15, which is 'p'.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    const std::string path = dir.write("f.bin", bytes);

    slicerConfig::DiskFile file(path);
    EXPECT_EQ(file.seek(0, 0), -1);  // nothing open yet
    file.open(false);
    // Origin 2 counts from the end, so -1 lands on the last byte. Success returns 0, while an
    // unknown origin such as 3 returns -1.
    EXPECT_EQ(file.seek(-1, 2), 0);
    char c = 0;
    EXPECT_EQ(file.read(&c, 1), 1);
    EXPECT_EQ(c, bytes.back());
    EXPECT_EQ(file.seek(0, 3), -1);

    // Rewind first, because the stream buffer reads on from the current position.
    EXPECT_EQ(file.seek(0, 0), 0);
    std::istream in(file.streamBuf());
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, bytes);
    file.close();
    EXPECT_THROW(slicerConfig::DiskFile(dir.file("missing")).open(false), std::runtime_error);
}

}  // namespace
}  // namespace qv
