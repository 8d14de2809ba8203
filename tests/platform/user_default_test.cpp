/*
 * Exercises UserDefault, a key-value settings store kept as a JSON file. Each test builds a store
 * on a path inside a TempDir, sets and reads values, and usually opens a second store on the same
 * path to prove the file itself holds them. The tests cover every value kind under awkward keys,
 * defaults and reads across kinds, bit-exact floats, refusal of non-finite numbers, and recovery
 * from corrupt or deeply nested files. They also cover writes that leave no temporary file, use
 * from several threads, and retargeting the process-wide instance.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/user_default.h"
#include "testkit/temp_dir.h"

using namespace qv;
using qv::testkit::TempDir;

namespace {

// Wraps size() bytes of the string as Data, so embedded zero bytes count, and lets binary values
// be compared with EXPECT_EQ.
Data bytesData(const std::string& s) { return Data(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

// prefix followed by the number (spelled out this way, GCC 12 at -O3 reports a false
// overlap in operator+ of short strings).
std::string numbered(const char* prefix, std::size_t i, const char* suffix = "") {
    // For prefix "T", i 3 and suffix "_KEY " the result is "T3_KEY ".
    std::string s(prefix);
    s.append(std::to_string(i));
    s.append(suffix);
    return s;
}

// No temporary file may be left next to the settings file.
void expectOnlySettingsFile(const TempDir& dir) {
    // Counts every directory entry: together with the name check, a count of 1 proves no temporary
    // or backup file remains after the writes.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        EXPECT_EQ(e.path().filename(), "settings.json") << e.path();
    }
    EXPECT_EQ(files, 1);
}

}  // namespace

// Values are written through a store that ends at the closing brace, then read through a fresh
// store on the same path, so each check reads what the first store left in the file.
TEST(UserDefault, OddKeysAndEveryKindSurviveReload) {
    TempDir dir;
    const std::string path = dir.file("sub/settings.json");  // folder created on first write
    std::string allBytes;
    // Builds the 256 byte values 0 to 255 in order, so ALLBYTES covers every possible byte,
    // including zero and those above 0x7f.
    for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
    {
        UserDefault ud(path);
        ud.setFloatForKey("3DPARA_PEN", 0.6f);
        ud.setFloatForKey("PRINT_PARA_SRATIO ", 1.25f);  // trailing blank is part of the key
        ud.setIntegerForKey("PRINT_PARA_SRATIO", 7);      // a different key
        ud.setIntegerForKey("7DIGIT_FIRST", -42);
        ud.setBoolForKey("UserLogin", true);
        ud.setStringForKey("UserName", "Zoë \"quoted\" \\ back\nline 名前");
        ud.setStringForKey("EMPTY", "");
        // The key holds quotes and a control character, which must be escaped in the JSON member
        // name and restored on reading.
        ud.setStringForKey("key with \"quotes\" and \x01 control", "v");
        ud.setDoubleForKey("DOUBLE", 0.1);
        ud.setDataForKey("LYCOLOR_LEFT", bytesData(std::string("\x10\x80\xff", 3)));
        ud.setDataForKey("ALLBYTES", bytesData(allBytes));
        // One and two bytes give base64 text that ends in padding, the {"base64": ...} form read
        // in a later test.
        ud.setDataForKey("ONEBYTE", bytesData("A"));
        ud.setDataForKey("TWOBYTES", bytesData("AB"));
    }
    UserDefault ud(path);
    EXPECT_EQ(ud.getFloatForKey("3DPARA_PEN", 0.0f), 0.6f);
    EXPECT_EQ(ud.getFloatForKey("PRINT_PARA_SRATIO ", 0.0f), 1.25f);
    EXPECT_EQ(ud.getIntegerForKey("PRINT_PARA_SRATIO", 0), 7);
    EXPECT_EQ(ud.getIntegerForKey("7DIGIT_FIRST", 0), -42);
    EXPECT_TRUE(ud.getBoolForKey("UserLogin", false));
    EXPECT_EQ(ud.getStringForKey("UserName", ""), "Zoë \"quoted\" \\ back\nline 名前");
    EXPECT_EQ(ud.getStringForKey("EMPTY", "default"), "");
    EXPECT_EQ(ud.getStringForKey("key with \"quotes\" and \x01 control", ""), "v");
    // Exact equality with 0.1 requires the stored text to round-trip the full double, not a
    // shortened decimal.
    EXPECT_EQ(ud.getDoubleForKey("DOUBLE", 0.0), 0.1);
    EXPECT_EQ(ud.getDataForKey("LYCOLOR_LEFT"), bytesData(std::string("\x10\x80\xff", 3)));
    EXPECT_EQ(ud.getDataForKey("ALLBYTES"), bytesData(allBytes));
    EXPECT_EQ(ud.getDataForKey("ONEBYTE"), bytesData("A"));
    EXPECT_EQ(ud.getDataForKey("TWOBYTES"), bytesData("AB"));

    // The file is plain JSON that another reader accepts.
    rapidjson::Document doc;
    // The raw file is parsed by rapidjson, independently of UserDefault's own reader; the key with
    // its trailing blank must appear verbatim as a member.
    const std::string text = testkit::readFile(path);
    doc.Parse(text.c_str(), text.size());
    ASSERT_FALSE(doc.HasParseError());
    ASSERT_TRUE(doc.IsObject());
    EXPECT_TRUE(doc.HasMember("PRINT_PARA_SRATIO "));
}

// A store on a file that does not exist yet returns each caller default. A key stored as one kind
// read as another falls back to the default, except between numeric kinds, which convert.
TEST(UserDefault, DefaultsForMissingKeysAndOtherKinds) {
    TempDir dir;
    UserDefault ud(dir.file("settings.json"));
    EXPECT_EQ(ud.getIntegerForKey("LANGUAGE", -1), -1);
    EXPECT_EQ(ud.getStringForKey("LASTCHECKTIME", "x"), "x");
    EXPECT_TRUE(ud.getDataForKey("LYCOLOR_RIGHT", bytesData("def")) == bytesData("def"));
    ud.setStringForKey("S", "12");
    ud.setBoolForKey("B", true);
    ud.setFloatForKey("F", 2.75f);
    ud.setIntegerForKey("BIG", 2147483647);
    ud.setDoubleForKey("HUGE", 1e300);
    EXPECT_EQ(ud.getIntegerForKey("S", 5), 5);       // a string is not a number
    EXPECT_EQ(ud.getIntegerForKey("B", 5), 5);       // nor is a bool
    EXPECT_FALSE(ud.getBoolForKey("F", false));      // a number is not a bool
    EXPECT_EQ(ud.getStringForKey("F", "d"), "d");
    EXPECT_EQ(ud.getIntegerForKey("F", 0), 2);       // numbers convert, truncating
    EXPECT_EQ(ud.getDoubleForKey("F", 0), 2.75);
    // 2147483647 is not representable as a float; both sides round to 2147483648.0f, so the
    // comparison holds.
    EXPECT_EQ(ud.getFloatForKey("BIG", 0), 2147483647.0f);
    EXPECT_EQ(ud.getIntegerForKey("HUGE", 0), 2147483647);  // clamped, never undefined
    // 1e300 exceeds the float range and is clamped to FLT_MAX rather than becoming infinity.
    EXPECT_EQ(ud.getFloatForKey("HUGE", 0), FLT_MAX);
    // After deletion the key reads as missing, so the caller default comes back.
    ud.deleteValueForKey("S");
    EXPECT_EQ(ud.getStringForKey("S", "gone"), "gone");
}

// Each value goes under its own key, F0 to F9 and D0 to D4, and is read back after reopening;
// EXPECT_EQ compares exactly, so decimal text that loses a bit fails.
TEST(UserDefault, FloatsAndDoublesComeBackBitExact) {
    TempDir dir;
    const std::string path = dir.file("settings.json");
    // Covers negative zero, the smallest normal and subnormal floats, both ends of the range, and
    // 16777217.0f, which as a float is already 16777216 because 2^24+1 needs 25 significant bits.
    const float floats[] = {0.6f, -0.0f, 1e-10f, FLT_MAX, -FLT_MAX, FLT_MIN, 1.4e-45f, 16777217.0f, 3.4028e38f, 0.1f};
    // Covers a repeating fraction, DBL_MAX and the smallest subnormal double.
    const double doubles[] = {0.1, 1.0 / 3.0, DBL_MAX, 4.9e-324, -123456.789e-200};
    {
        UserDefault ud(path);
        for (std::size_t i = 0; i < std::size(floats); ++i) ud.setFloatForKey(numbered("F", i).c_str(), floats[i]);
        for (std::size_t i = 0; i < std::size(doubles); ++i) ud.setDoubleForKey(numbered("D", i).c_str(), doubles[i]);
    }
    UserDefault ud(path);
    for (std::size_t i = 0; i < std::size(floats); ++i) {
        const float got = ud.getFloatForKey(numbered("F", i).c_str(), 99.0f);
        // Negative zero equals positive zero under ==, so the sign bit is compared separately.
        EXPECT_EQ(std::signbit(got), std::signbit(floats[i])) << i;
        EXPECT_EQ(got, floats[i]) << i;
    }
    for (std::size_t i = 0; i < std::size(doubles); ++i) {
        EXPECT_EQ(ud.getDoubleForKey(numbered("D", i).c_str(), 99.0), doubles[i]) << i;
    }
}

// NaN and infinity have no JSON form: the setter keeps the earlier 1.5f, stores nothing for D, and
// the reopened file still parses.
TEST(UserDefault, NonFiniteNumbersAreNotStored) {
    TempDir dir;
    const std::string path = dir.file("settings.json");
    {
        UserDefault ud(path);
        ud.setFloatForKey("F", 1.5f);
        ud.setFloatForKey("F", NAN);
        ud.setDoubleForKey("D", INFINITY);
        EXPECT_EQ(ud.getFloatForKey("F", 0.0f), 1.5f);
        EXPECT_EQ(ud.getDoubleForKey("D", -1.0), -1.0);
    }
    UserDefault reloaded(path);  // the file stays readable
    EXPECT_EQ(reloaded.getFloatForKey("F", 0.0f), 1.5f);
}

// Each content is written raw before a store opens it. The store must act as if empty and log
// exactly one line naming the file. On the next set it must write a good file and keep the
// unreadable content at path + ".bad".
TEST(UserDefault, CorruptFilesAreTreatedAsEmptyWithALogLine) {
    // The explicit length keeps the embedded zero byte, where converting a plain literal would
    // stop at it.
    const std::string cases[] = {
        "{\"A\": 1",                        // truncated
        "not json at all",
        "[1, 2, 3]",                        // not an object
        "\"text\"",
        "{\"A\": 1} trailing",
        std::string("{\"A\": 1}\0{", 11),   // zero byte
        "",                                 // empty file
        "{\"A\": 01}",                      // invalid number
    };
    for (const std::string& content : cases) {
        TempDir dir;
        const std::string path = dir.write("settings.json", content);
        std::vector<std::string> lines;
        // The sink captures log lines only while the constructor runs; clearing it right after
        // keeps later logs out of the count.
        setLogSink([&](const std::string& l) { lines.push_back(l); });
        UserDefault ud(path);
        setLogSink({});
        EXPECT_EQ(ud.getIntegerForKey("A", -7), -7) << content;
        ASSERT_EQ(lines.size(), 1u) << content;
        EXPECT_NE(lines[0].find("settings.json"), std::string::npos);
        // The next change writes a good file again; the unreadable one is kept aside.
        ud.setIntegerForKey("B", 3);
        // A second store on the same path proves the rewrite reached the file.
        EXPECT_EQ(UserDefault(path).getIntegerForKey("B", 0), 3);
        EXPECT_EQ(testkit::readFile(path + ".bad"), content);
    }
}

// The file mixes values of no supported kind (null, arrays, an object without a top-level base64
// member, base64 with invalid text) with readable ones. Loading keeps OK and D, and reading the
// others yields defaults or null Data.
TEST(UserDefault, UnknownValueKindsAreSkippedNotFatal) {
    TempDir dir;
    const std::string path = dir.write("settings.json",
        "{\"N\": null, \"ARR\": [1, {\"x\": [2]}], \"OBJ\": {\"other\": 1, \"deep\": {\"base64\": \"QQ==\"}},"
        " \"BAD64\": {\"base64\": \"@@@@\"}, \"OK\": true, \"D\": {\"base64\": \"QUI=\"}}");
    UserDefault ud(path);
    EXPECT_TRUE(ud.getBoolForKey("OK", false));
    EXPECT_EQ(ud.getDataForKey("D"), bytesData("AB"));
    // OBJ's base64 member sits one level deeper, so OBJ itself is not a Data value.
    EXPECT_TRUE(ud.getDataForKey("OBJ").isNull());
    EXPECT_TRUE(ud.getDataForKey("BAD64").isNull());
    EXPECT_EQ(ud.getIntegerForKey("ARR", 4), 4);
}

// Twenty quick writes, then flush(): the directory must hold only settings.json, and the reopened
// value must be the last one, 19.
TEST(UserDefault, WritesAreAtomicAndLeaveNoTemporaryFiles) {
    TempDir dir;
    const std::string path = dir.file("settings.json");
    UserDefault ud(path);
    for (int i = 0; i < 20; ++i) ud.setIntegerForKey("N", i);
    ud.flush();
    expectOnlySettingsFile(dir);
    EXPECT_EQ(UserDefault(path).getIntegerForKey("N", -1), 19);
}

// Eight threads each own a key and also race on SHARED. Every set is checked by an immediate get,
// and the final file must hold each thread's last round, kRounds - 1 = 39.
TEST(UserDefault, ConcurrentReadersAndWritersFromManyThreads) {
    TempDir dir;
    const std::string path = dir.file("settings.json");
    UserDefault ud(path);
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ud, t] {
            // The trailing blank is part of each thread's key, for example "T0_KEY ".
            const std::string own = numbered("T", static_cast<std::size_t>(t), "_KEY ");
            for (int i = 0; i < kRounds; ++i) {
                ud.setIntegerForKey(own.c_str(), i);
                EXPECT_EQ(ud.getIntegerForKey(own.c_str(), -1), i);
                // Thread t writes t + 1 x's, so any whole value is 1 to kThreads characters long.
                ud.setStringForKey("SHARED", std::string(static_cast<std::size_t>(t + 1), 'x'));
                const std::string shared = ud.getStringForKey("SHARED", "");
                // Whatever thread wrote last, the value is one whole write.
                EXPECT_TRUE(!shared.empty() && shared.size() <= static_cast<std::size_t>(kThreads) &&
                            shared.find_first_not_of('x') == std::string::npos);
                // Adds a read of a missing key to the mix of concurrent calls.
                ud.getIntegerForKey("LANGUAGE", -1);
            }
        });
    }
    for (auto& th : threads) th.join();
    UserDefault reloaded(path);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(reloaded.getIntegerForKey(numbered("T", static_cast<std::size_t>(t), "_KEY ").c_str(), -1), kRounds - 1);
    }
    expectOnlySettingsFile(dir);
}

// getInstance() is process-wide, so the test saves its path and restores it at the end. In
// between, values follow the file: LANGUAGE is absent from b.json and reads 2 again once a.json is
// chosen.
TEST(UserDefault, ProcessStoreCanBePointedAtAnotherFile) {
    TempDir dir;
    UserDefault* ud = UserDefault::getInstance();
    const std::string old = ud->getFilePath();
    ud->setFilePath(dir.file("a.json"));
    ud->setIntegerForKey("LANGUAGE", 2);
    ud->setFilePath(dir.file("b.json"));
    EXPECT_EQ(ud->getIntegerForKey("LANGUAGE", -1), -1);
    ud->setFilePath(dir.file("a.json"));
    EXPECT_EQ(ud->getIntegerForKey("LANGUAGE", -1), 2);
    ud->setFilePath(old);
}

TEST(UserDefault, DeeplyNestedFileIsRefusedWithoutRecursion) {
    TempDir dir;
    // One million opening brackets of nesting; the store refuses the file and A reads as the
    // default -7.
    const std::string path = dir.write("settings.json", "{\"A\": " + std::string(1000000, '[') + "}");
    UserDefault ud(path);
    EXPECT_EQ(ud.getIntegerForKey("A", -7), -7);
}
