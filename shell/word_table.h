#pragma once
// The word tables: every fixed visible text is a key looked up in the table of the
// current UI language. The language is the user setting "LANGUAGE" (0 English,
// 1 Chinese, 2 Japanese, 3 Korean), chosen from the system language on first use.
// Lookups may come from any thread; one lock serialises lookups and reloads.

#include <mutex>
#include <string>
#include <vector>

#include "platform/value.h"

namespace qv {

class WordTable {
public:
    // The text for key in the current UI language; "" when the key is missing (or null).
    static std::string lookupWord(const char* key);
    // Makes the named word file (a resource name such as "fonts/EnglishWords.plist") the
    // loaded table unless it is loaded already. A missing or unreadable file leaves the
    // table empty and is not read again until another file is chosen.
    static void loadWordTable(const std::string& fileName);

    // The word file of a UI language value (1, 2, 3; anything else is English).
    static const char* wordFileForLanguage(int language);
    // The file name of the loaded table ("" before the first lookup).
    static std::string loadedFileName();
    // Forgets the loaded table, so that the next lookup loads again (tests).
    static void reset();

private:
    static WordTable& instance();
    void loadLocked(const std::string& fileName);

    std::mutex _mutex;
    std::string _fileName;
    ValueMap _words;
};

// Shorthand for WordTable::lookupWord.
inline std::string lookupWord(const char* key) { return WordTable::lookupWord(key); }
// The word with its first "{}" replaced by value (the word as it stands when it has none).
inline std::string lookupWordWith(const char* key, const std::string& value) {
    std::string word = WordTable::lookupWord(key);
    const std::size_t at = word.find("{}");
    if (at != std::string::npos) word.replace(at, 2, value);
    return word;
}

// The word with its places filled: "{1}" takes the first value, "{2}" the second, and so
// on (each place as often as it occurs), so that every language can put a name or a value
// where its sentence needs it. A place without a value stays as written.
std::string lookupWordFilled(const char* key, const std::vector<std::string>& values);

// Two sentences one after the other: a blank between them, none after a full-width stop
// ("。", "！", "？"), which already holds its own space. Either may be empty.
std::string joinSentences(const std::string& first, const std::string& second);

// A typed text as a sentence quotes it: whole up to kQuotedMost characters, a longer one
// cut to its first kQuotedMost - 2 characters and "..." (a sentence quoting 300 typed
// digits would run over every control around it).
inline constexpr std::size_t kQuotedMost = 16;
std::string quotedValue(const std::string& typed);

}  // namespace qv
