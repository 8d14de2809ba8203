/*
 * Tests the shell's text helpers: lowercase file extensions, splitting that keeps empty pieces and
 * appends to the caller's vector, trimming and case change that touch only ASCII, UTF-8 and UTF-16
 * conversion in a lenient form and a strict form, and an eight-character time stamp read from
 * Clock. The lenient and strict conversions are run over the same well-formed inputs so that both
 * must agree, then each is driven separately over malformed input.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/clock.h"
#include "shell/text_utils.h"

using namespace qv;

// The extension is whatever follows the last dot, lowercased. No dot, a trailing dot or an empty
// name all give empty text.
TEST(TextUtils, FileExtensionLower) {
    const struct {
        const char* name;
        const char* ext;
    } cases[] = {
        {"Model.STL", "stl"}, {"archive.tar.GZ", "gz"}, {"noext", ""}, {"ends.", ""}, {"", ""}, {"a.Cdr", "cdr"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileExtensionLower(c.name), c.ext) << c.name;
}

// Any character of delims splits the text, and k delimiters give k + 1 pieces, so "," gives two
// empty pieces. Empty delims leave the text whole, and empty text gives one empty piece.
TEST(TextUtils, SplitKeepsEmptyPieces) {
    const struct {
        const char* text;
        const char* delims;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"", ",", {""}},
        {"abc", ",", {"abc"}},
        {"k=v;x", "=;", {"k", "v", "x"}},
        {",", ",", {"", ""}},
        {"a b", "", {"a b"}},
    };
    for (const auto& c : cases) {
        // out starts with "kept" to show that splitString appends and never clears.
        std::vector<std::string> out{"kept"};
        splitString(c.text, c.delims, out);
        std::vector<std::string> expect{"kept"};
        expect.insert(expect.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(out, expect) << c.text;
    }
}

TEST(TextUtils, TrimOnlyBlanksAndCaseOnlyAscii) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"  x y  ", "x y"}, {"\tx ", "\tx"}, {"   ", ""}, {"", ""}, {"x\n", "x\n"}, {" a", "a"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        // trim changes its argument in place and returns a reference to that same string.
        EXPECT_EQ(&trim(s), &s);
        // Only spaces are stripped; a tab or a newline at either end stays.
        EXPECT_EQ(s, c.out) << "[" << c.in << "]";
    }
    // The two-byte UTF-8 letters are left exactly as they are; only ASCII letters change case.
    EXPECT_EQ(toUpper("abc-XYZ 1 \xC3\xA9"), "ABC-XYZ 1 \xC3\xA9");
    EXPECT_EQ(toLower("ABC-xyz \xC3\x89"), "abc-xyz \xC3\x89");
}

// utf8ToWide, wideToUtf8 and utf8ToAnsi are the lenient forms, and decodeUtf8 and encodeUtf8 the
// strict ones. On well-formed text all of them round-trip, and utf8ToAnsi returns its input
// unchanged.
TEST(TextUtils, EncodingConversions) {
    const struct {
        std::string utf8;
        std::u16string wide;
    } wellFormed[] = {
        {"", u""},
        {"plain", u"plain"},
        {"\xE6\x96\x87\xE5\xAD\x97 \xC3\xA9", u"\u6587\u5B57 \u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // one code point, two UTF-16 units
    };
    for (const auto& c : wellFormed) {
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(decodeUtf8(c.utf8), c.wide);
        EXPECT_EQ(wideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(encodeUtf8(c.wide), c.utf8);
        EXPECT_EQ(utf8ToAnsi(c.utf8), c.utf8);
    }
    // A code point above U+FFFF becomes a surrogate pair, so the string has two UTF-16 units.
    EXPECT_EQ(utf8ToWide("\xF0\x9F\x98\x80").size(), 2u);

    // The lenient forms replace what is malformed and end at a zero byte.
    EXPECT_EQ(utf8ToWide(std::string("ab\0cd", 5)), u"ab");
    EXPECT_EQ(utf8ToAnsi(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(utf8ToWide("a\xFF" "b"), u"a\uFFFDb");
    // A truncated sequence counts as one replacement, while each byte of an overlong form is
    // replaced on its own.
    EXPECT_EQ(utf8ToWide("a\xE6\x96"), u"a\uFFFD");          // truncated sequence: one replacement
    EXPECT_EQ(utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");       // overlong
    // The replacement character comes out as its UTF-8 bytes EF BF BD.
    EXPECT_EQ(utf8ToAnsi("x\xFFy"), "x\xEF\xBF\xBDy");
    EXPECT_EQ(wideToUtf8(std::u16string{u'a', char16_t(0xD800)}), "a\xEF\xBF\xBD");

    // The strict forms throw the runtime's range error.
    EXPECT_THROW(decodeUtf8("a\xFF"), std::range_error);
    // ED A0 80 would encode a surrogate code point, which the strict decoder rejects.
    EXPECT_THROW(decodeUtf8("\xED\xA0\x80"), std::range_error);
    EXPECT_THROW(encodeUtf8(std::u16string(1, char16_t(0xDC00))), std::range_error);
}

// makeTimeStamp formats Clock's time as MMDDHHMM, without the year. tm_isdst = -1 lets mktime
// decide on daylight saving, so the local hour read back is the one set.
TEST(TextUtils, TimeStampIsMonthDayHourMinute) {
    const struct {
        int year, month, day, hour, minute;
        const char* stamp;
    } cases[] = {
        {2024, 7, 10, 15, 30, "07101530"},
        {2023, 1, 2, 3, 4, "01020304"},
        {2025, 12, 31, 23, 59, "12312359"},
    };
    for (const auto& c : cases) {
        std::tm tm{};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.minute;
        tm.tm_isdst = -1;
        // Pinning Clock makes the stamp predictable.
        Clock::setFixedTime(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
        EXPECT_EQ(makeTimeStamp(), c.stamp);
    }
    // Once the fixed time is cleared, the real clock still yields eight characters.
    Clock::setFixedTime(std::nullopt);
    EXPECT_EQ(makeTimeStamp().size(), 8u);
}
