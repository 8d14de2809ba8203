/*
 * Tests the word table, which picks a word file by the stored integer "LANGUAGE" (0 English, 1
 * Chinese, 2 Japanese, 3 Korean, as the cases show) and returns the text under a key. The fixture
 * writes its own word files into a temporary resource folder, points file search and settings at
 * temporary places, and resets the table so each test starts unloaded. Lookups follow the stored
 * language: on first use it is chosen from the system locale and stored, and a changed value makes
 * the next lookup read the other file. The WordFiles tests instead read the program's real word
 * files under QV_SOURCE_DIR and check their keys, places and punctuation against each other and
 * against the sources.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <regex>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/application.h"
#include "platform/file_utils.h"
#include "platform/text/font.h"
#include "platform/user_default.h"
#include "shell/word_table.h"
#include "testkit/temp_dir.h"

using namespace qv;
using qv::testkit::TempDir;

namespace {

// Builds a plist whose array holds the given pairs in its first dict and an IGNORED key in a
// second dict, so a test can show that only the first element is read. Keys and texts are pasted
// in unescaped, so they must hold no '<' or '&'.
std::string plist(const std::vector<std::pair<std::string, std::string>>& words) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n<dict>\n";
    for (const auto& [k, v] : words) s += "<key>" + k + "</key><string>" + v + "</string>\n";
    return s + "</dict>\n<dict><key>IGNORED</key><string>second element</string></dict>\n</array>\n</plist>\n";
}

// Word files of our own in a temporary resource folder, settings in a temporary file,
// and a chosen system language; everything restored afterwards.
class WordTableTest : public ::testing::Test {
protected:
    // Search paths and the settings path are saved before they are changed, so TearDown can put
    // them back. The Korean file lacks ONLY_EN, which the missing-key tests depend on.
    void SetUp() override {
        _savedPaths = FileUtils::getInstance()->getSearchPaths();
        _savedSettings = UserDefault::getInstance()->getFilePath();
        std::filesystem::create_directories(res.file("fonts"));
        res.write("fonts/EnglishWords.plist", plist({{"TIP_OK", "OK"}, {"ONLY_EN", "English only"}}));
        res.write("fonts/ChineseWords.plist", plist({{"TIP_OK", "确定"}, {"ONLY_EN", "中文"}}));
        res.write("fonts/JapaneseWords.plist", plist({{"TIP_OK", "了解"}, {"ONLY_EN", "日本語"}}));
        res.write("fonts/KoreaWords.plist", plist({{"TIP_OK", "확인"}}));
        // Only the temporary folder is searched, so "fonts/EnglishWords.plist" resolves to these
        // copies and never to the program's resources.
        FileUtils::getInstance()->setSearchPaths({res.path()});
        // A fresh settings file starts without LANGUAGE, so each test's first lookup counts as
        // first use unless the test stores a value.
        UserDefault::getInstance()->setFilePath(settings.file("settings.json"));
        // Drops any table a previous test loaded, so the next lookup reads these files.
        WordTable::reset();
    }
    void TearDown() override {
        // Reset comes first so no table built from the temporary files outlives the search paths
        // that found them.
        WordTable::reset();
        Application::setLocaleOverride(std::nullopt);
        UserDefault::getInstance()->setFilePath(_savedSettings);
        FileUtils::getInstance()->setSearchPaths(_savedPaths);
    }
    // -1 is the default when the key is absent, so a test can tell "never stored" apart from
    // English's 0.
    static int language() { return UserDefault::getInstance()->getIntegerForKey("LANGUAGE", -1); }

    // Two folders, so word files and the settings file never share a directory.
    TempDir res, settings;

private:
    std::vector<std::string> _savedPaths;
    std::string _savedSettings;
};

}  // namespace

TEST_F(WordTableTest, FirstUseChoosesTheLanguageFromTheSystem) {
    const struct {
        const char* locale;
        int language;
        const char* ok;
    } cases[] = {
        {"ja_JP.UTF-8", 2, "了解"}, {"zh_CN.UTF-8", 1, "确定"}, {"ko_KR.UTF-8", 3, "확인"},
        {"de_DE.UTF-8", 0, "OK"},   {"C", 0, "OK"},
    };
    // Each pass deletes LANGUAGE and resets the table, making every locale a first use:
    // "ja_JP.UTF-8" gives 2 and "了解", while "de_DE.UTF-8" and "C" both fall back to 0 and "OK".
    for (const auto& c : cases) {
        UserDefault::getInstance()->deleteValueForKey("LANGUAGE");
        WordTable::reset();
        Application::setLocaleOverride(std::string(c.locale));
        EXPECT_EQ(lookupWord("TIP_OK"), c.ok) << c.locale;
        EXPECT_EQ(language(), c.language) << c.locale;
        // From then on the stored value rules, whatever the system says.
        Application::setLocaleOverride(std::string("zh_CN.UTF-8"));
        EXPECT_EQ(WordTable::lookupWord("TIP_OK"), c.ok) << c.locale;
    }
}

// 7 names no word file: English is read, the stored 7 is left as it is, and the Japanese locale is
// ignored because a value is already stored.
TEST_F(WordTableTest, UnknownLanguageValuesReadEnglishAndStay) {
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 7);
    Application::setLocaleOverride(std::string("ja_JP"));
    EXPECT_EQ(lookupWord("TIP_OK"), "OK");
    EXPECT_EQ(language(), 7);
    EXPECT_EQ(WordTable::loadedFileName(), "fonts/EnglishWords.plist");
}

// Korean is chosen by the stored 3; a key absent from the file, one from the second dict, an
// unknown one, an empty one and a null pointer all give empty text.
TEST_F(WordTableTest, MissingKeysGiveEmptyText) {
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 3);
    EXPECT_EQ(lookupWord("TIP_OK"), "확인");
    EXPECT_EQ(lookupWord("ONLY_EN"), "");  // present in English, missing in Korean
    EXPECT_EQ(lookupWord("IGNORED"), "");  // second array element is not read
    EXPECT_EQ(lookupWord("NO_SUCH_KEY"), "");
    EXPECT_EQ(lookupWord(""), "");
    EXPECT_EQ(lookupWord(nullptr), "");
}

TEST_F(WordTableTest, FilledWordsPutEachValueWhereTheLanguageWantsIt) {
    // Overwrites the SetUp files, and the reset below makes the next lookup read them. {1} takes
    // the first value and {2} the second, so "OFF" with {"A, B", "230 x 150"} puts 230 x 150
    // first.
    res.write("fonts/EnglishWords.plist", plist({{"OFF", "Outside the {2} mm bed: {1}."}, {"TWICE", "{1} and {1}, {3}"},
                                                 {"ODD", "{x} {} {0} {12} {1"}}));
    res.write("fonts/KoreaWords.plist", plist({{"OFF", "{2} mm 베드를 벗어났습니다: {1}."}}));
    WordTable::reset();
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 0);
    EXPECT_EQ(lookupWordFilled("OFF", {"A, B", "230 x 150"}), "Outside the 230 x 150 mm bed: A, B.");
    // {1} is replaced each time it appears; with one value, {3} has nothing to take and stays as
    // written.
    EXPECT_EQ(lookupWordFilled("TWICE", {"x"}), "x and x, {3}") << "a place without a value stays";
    // With a single value, {x}, {}, {0}, {12} and the unclosed {1 are all left unchanged.
    EXPECT_EQ(lookupWordFilled("ODD", {"v"}), "{x} {} {0} {12} {1") << "only {1}, {2}, ... are places";
    EXPECT_EQ(lookupWordFilled("NO_SUCH_KEY", {"v"}), "");
    WordTable::reset();
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 3);
    // The Korean text orders its places differently, and the same values still land where its {1}
    // and {2} stand.
    EXPECT_EQ(lookupWordFilled("OFF", {"A, B", "230 x 150"}), "230 x 150 mm 베드를 벗어났습니다: A, B.");
}

TEST_F(WordTableTest, SwitchingLanguageReplacesTheTable) {
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 0);
    EXPECT_EQ(lookupWord("ONLY_EN"), "English only");
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 1);
    // Loads the Chinese file explicitly, right after storing language 1.
    WordTable::loadWordTable(WordTable::wordFileForLanguage(1));
    EXPECT_EQ(lookupWord("ONLY_EN"), "中文");
    EXPECT_EQ(lookupWord("TIP_OK"), "确定");
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 3);
    // Only the stored value changes here, and the next lookup reads the Korean file; ONLY_EN is
    // absent there, so an empty result shows the English and Chinese texts were replaced, not
    // merged.
    EXPECT_EQ(lookupWord("ONLY_EN"), "");  // the old texts are gone
}

TEST_F(WordTableTest, MissingFileIsRememberedAndGivesEmptyTexts) {
    std::filesystem::remove(res.file("fonts/JapaneseWords.plist"));
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 2);
    EXPECT_EQ(lookupWord("TIP_OK"), "");
    // The file name is remembered even though the file was not found.
    EXPECT_EQ(WordTable::loadedFileName(), "fonts/JapaneseWords.plist");
    // The file appears later: not read again until another language is chosen.
    res.write("fonts/JapaneseWords.plist", plist({{"TIP_OK", "了解"}}));
    // The table still holds that name, so the file that now exists is not read and the text stays
    // empty.
    EXPECT_EQ(lookupWord("TIP_OK"), "");
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 0);
    // Choosing another language and then coming back is what makes the Japanese file get read
    // again.
    EXPECT_EQ(lookupWord("TIP_OK"), "OK");
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 2);
    EXPECT_EQ(lookupWord("TIP_OK"), "了解");
    // A malformed file behaves like a missing one.
    res.write("fonts/KoreaWords.plist", "<plist><array><dict><key>TIP_OK</key>");
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 3);
    // A truncated plist gives empty texts, just like a missing file.
    EXPECT_EQ(lookupWord("TIP_OK"), "");
}

// Four readers look up TIP_OK without pause while the main thread cycles through the languages 200
// times, 50 passes each, both storing the value and loading the file. Every result must be one of
// the four valid texts, never an empty or partial one caught during a swap.
TEST_F(WordTableTest, LookupsFromWorkerThreadsWhileTheLanguageChanges) {
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 0);
    const std::set<std::string> valid = {"OK", "确定", "了解", "확인"};
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (!valid.count(lookupWord("TIP_OK"))) ++bad;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", i % 4);
        WordTable::loadWordTable(WordTable::wordFileForLanguage(i % 4));
    }
    stop = true;
    for (auto& th : readers) th.join();
    EXPECT_EQ(bad.load(), 0);
}

// No language is stored yet, and eight threads make the first lookup at once. Each must get the
// Korean text from the locale, and the stored value must end up 3.
TEST_F(WordTableTest, FirstLookupsRacingOnAnEmptyStoreAgree) {
    Application::setLocaleOverride(std::string("ko_KR.UTF-8"));
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            if (lookupWord("TIP_OK") != "확인") ++bad;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(language(), 3);
}

// The program's own word files: all four parse, hold the same keys, and every text is
// filled in.
TEST(WordFiles, AllFourLanguagesHoldTheSameKeys) {
    // These files are read directly through FileUtils, not through the table, so a file the table
    // could not parse still fails here.
    const std::string dir = std::string(QV_SOURCE_DIR) + "/resources/";
    std::set<std::string> englishKeys;
    for (int lang = 0; lang < 4; ++lang) {
        const ValueVector root = FileUtils::getInstance()->getValueVectorFromFile(dir + WordTable::wordFileForLanguage(lang));
        ASSERT_FALSE(root.empty()) << lang;
        // Only the first dict of the array is used, the same element the table reads.
        const ValueMap& words = root.front().asValueMap();
        std::set<std::string> keys;
        for (const auto& [k, v] : words) {
            keys.insert(k);
            EXPECT_EQ(v.getType(), Value::Type::STRING) << k;
            EXPECT_FALSE(v.asString().empty()) << lang << " " << k;
        }
        if (lang == 0) {
            // English sets the reference key set; each other language must match it exactly, with
            // no key missing and none extra.
            englishKeys = keys;
        } else {
            EXPECT_EQ(keys, englishKeys) << WordTable::wordFileForLanguage(lang);
        }
    }
    // Keys the program is expected to hold; checking English is enough, since the other files must
    // have the same keys. The odd spellings are the keys as they are stored.
    for (const char* k : {"TIP_TIP", "TIP_WARNING", "TIP_OK", "TIP_CANCEL", "STEP_ERR", "CTEATE_MODELERR",
                          "IMPORT_CONTOURLINEERR", "TIP_OPENFAIL", "TIP_SAVESUC", "FILEDLG_EXPORT", "OUTLINE_TILE",
                          "OUTLINE_UP", "OUTLINE_IN", "OUTLINE_OUT", "OUTLINE_DOWN", "OUTLINE_SCALE", "ABOUT_TITLE",
                          "ABOUT_VERSION", "ABOUT_TEL", "ABOUT_RIGHT", "server_failed"}) {
        EXPECT_TRUE(englishKeys.count(k)) << k;
    }
}

namespace {

// Every word key the sources pass literally: lookupWord("KEY") (with or without the
// class) and the two keys of a message, showMessage("TITLE", "TEXT").
std::set<std::string> wordKeysUsedInSources() {
    // Captures the first string literal passed to lookupWord or lookupWordFilled; a key built at
    // run time is not seen, which is why ComposedAndServiceKeysExist lists those keys by hand.
    const std::regex lookup(R"(lookupWord(?:Filled)?\(\s*"([^"]+)\")");
    const std::regex message(R"(showMessage\(\s*"([^"]+)\"\s*,\s*"([^"]+)\")");
    // The print screen's notices naming bodies: a form for one body (key + "_ONE") and one
    // for several.
    const std::regex named(R"(namedWord\(\s*"([^"]+)\")");
    std::set<std::string> keys;
    // Folders that do not exist are skipped, and only .cpp and .h files are scanned.
    for (const char* folder : {"platform", "geometry", "builders", "document", "shell", "design", "slicing", "print"}) {
        const std::filesystem::path root = std::filesystem::path(QV_SOURCE_DIR) / folder;
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (const std::regex* re : {&lookup, &message}) {
                for (std::sregex_iterator it(text.begin(), text.end(), *re), end; it != end; ++it) {
                    // it->size() is the number of groups plus one, so g starts at 1 and takes one
                    // key from a lookup and both keys from a showMessage.
                    for (size_t g = 1; g < it->size(); ++g) keys.insert((*it)[g].str());
                }
            }
            for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
                keys.insert((*it)[1].str());
                // namedWord needs two texts: the key itself for several bodies and key + "_ONE"
                // for one.
                keys.insert((*it)[1].str() + "_ONE");
            }
        }
    }
    return keys;
}

// Returns an empty set for a missing or empty file, so every used key then fails for that
// language.
std::set<std::string> keysOfWordFile(int language) {
    const std::string dir = std::string(QV_SOURCE_DIR) + "/resources/";
    const ValueVector root = FileUtils::getInstance()->getValueVectorFromFile(dir + WordTable::wordFileForLanguage(language));
    std::set<std::string> keys;
    if (!root.empty())
        for (const auto& kv : root.front().asValueMap()) keys.insert(kv.first);
    return keys;
}

}  // namespace

// A word with places ({1}, {2}, ...) has the same places in every language: no translation
// drops the name or the value the screens fill in.
TEST(WordFiles, EveryLanguageHasTheSamePlacesInAWord) {
    const std::string dir = std::string(QV_SOURCE_DIR) + "/resources/";
    // A place is one or two digits in braces, so {1} and {12} match while {x}, {} and {123} do
    // not.
    const std::regex place(R"(\{[0-9]{1,2}\})");
    auto places = [&](const std::string& text) {
        std::multiset<std::string> found;
        for (std::sregex_iterator it(text.begin(), text.end(), place), end; it != end; ++it) found.insert(it->str());
        // Repeats are dropped, so "{1} and {1}" and "{1}" have the same places; only which numbers
        // appear must agree.
        return std::set<std::string>(found.begin(), found.end());
    };
    std::vector<ValueMap> tables;
    for (int lang = 0; lang < 4; ++lang) {
        const ValueVector root = FileUtils::getInstance()->getValueVectorFromFile(dir + WordTable::wordFileForLanguage(lang));
        ASSERT_FALSE(root.empty());
        tables.push_back(root.front().asValueMap());
    }
    int withPlaces = 0;
    // Only English words that hold at least one place are checked; a key missing from another
    // language stops the test.
    for (const auto& [key, english] : tables[0]) {
        const std::set<std::string> expected = places(english.asString());
        if (expected.empty()) continue;
        ++withPlaces;
        for (int lang = 1; lang < 4; ++lang) {
            auto it = tables[static_cast<std::size_t>(lang)].find(key);
            ASSERT_NE(it, tables[static_cast<std::size_t>(lang)].end()) << key;
            EXPECT_EQ(places(it->second.asString()), expected) << WordTable::wordFileForLanguage(lang) << ": " << key;
        }
    }
    // Guards against a place pattern that matches nothing, which would let every language pass
    // without being checked.
    EXPECT_GT(withPlaces, 0);
}

// A Chinese sentence punctuates in full width throughout, as its "。" does: "：", "，",
// "；", "？" and "（）" round Chinese words. A half-width mark stays only where it is no
// punctuation of the sentence: between digits ("1,000,000") and among the characters a file
// name may not hold.
TEST(WordFiles, ChineseSentencesUseFullWidthPunctuation) {
    const std::string dir = std::string(QV_SOURCE_DIR) + "/resources/";
    const ValueVector root = FileUtils::getInstance()->getValueVectorFromFile(dir + WordTable::wordFileForLanguage(1));
    ASSERT_FALSE(root.empty());
    // U+4E00 to U+9FFF is the CJK Unified Ideographs block, which is used here as the test for a
    // Chinese character.
    auto chinese = [](char32_t c) { return c >= 0x4e00 && c <= 0x9fff; };
    auto digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
    int sentences = 0;
    for (const auto& [key, value] : root.front().asValueMap()) {
        const std::u32string t = utf8ToUtf32(value.asString());
        // A text counts as a sentence only if it holds "。"; PARA_NAME_BAD is skipped because it
        // lists characters that a file name may not hold.
        if (key == "PARA_NAME_BAD" || t.find(U'\u3002') == std::u32string::npos) continue;
        ++sentences;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const char32_t c = t[i];
            // A half-width "(" is allowed only if no Chinese character lies between it and the
            // next ")", or the end of the text when there is none.
            if (c == U'(') {
                const std::size_t close = t.find(U')', i);
                const bool words = std::any_of(t.begin() + static_cast<std::ptrdiff_t>(i),
                                               close == std::u32string::npos ? t.end() : t.begin() + static_cast<std::ptrdiff_t>(close),
                                               chinese);
                EXPECT_FALSE(words) << key << ": " << value.asString();
                continue;
            }
            if (c != U',' && c != U':' && c != U';' && c != U'?') continue;
            const char32_t before = i > 0 ? t[i - 1] : 0;
            std::size_t j = i + 1;
            while (j < t.size() && t[j] == U' ') ++j;
            const char32_t after = j < t.size() ? t[j] : 0;
            if (digit(before) && digit(after)) continue;
            // Next to Chinese text, or to a place whose value the Chinese text runs on from.
            EXPECT_FALSE(chinese(before) || before == U'}' || chinese(after) || after == U'{')
                << key << ": " << value.asString();
        }
    }
    // Guards against a file in which almost nothing was found to check.
    EXPECT_GT(sentences, 50);
}

TEST(WordFiles, EveryKeyTheSourcesLookUpExistsInAllFourLanguages) {
    const std::set<std::string> used = wordKeysUsedInSources();
    // TIP_SAVESUC is a known literal lookup; if it is missing, the scan read nothing (for example,
    // a wrong QV_SOURCE_DIR) and the loop below would pass having checked nothing.
    ASSERT_TRUE(used.count("TIP_SAVESUC")) << "the scan found none of the known look-ups";
    for (int lang = 0; lang < 4; ++lang) {
        const std::set<std::string> keys = keysOfWordFile(lang);
        for (const std::string& k : used) EXPECT_TRUE(keys.count(k)) << WordTable::wordFileForLanguage(lang) << ": " << k;
    }
}

// Keys the screens build at run time or take from the cloud service's replies, which no
// source scan can see; the odd spellings are what the screens and the service send.
TEST(WordFiles, ComposedAndServiceKeysExist) {
    const std::set<std::string> english = keysOfWordFile(0);
    for (const char* k : {"JSTATE_PENDING", "JSTATE_PRINTING", "JSTATE_PAUSED", "JSTATE_DOWNLOADING", "JSTATE_COMPLETED",
                          "JSTATE_CANCELED", "JSTATE_ERROR", "PSTATE_READY", "PSTATE_BUSY", "PSTATE_OFFLINE", "PSTATE_ERR",
                          "server_user_err1", "server_user_err2", "server_user_err3", "server_user_err4",
                          "server_user_err5", "server_user_err6", "printer_add_err3", "printer_add_err4",
                          "job_err_printer", "job_err_state", "job_err_offline", "msg_email_err", "TIP_SLCIERESULT",
                          "PRINT_MATRIAL_PLA", "PRAR_DLG_BRIM1", "TEXTDLG_PLACEHODER", "FILE_SAVE", "FILEDLG_SAVE"}) {
        // Only English is checked; the other languages follow from
        // AllFourLanguagesHoldTheSameKeys.
        EXPECT_TRUE(english.count(k)) << k;
    }
}
