/*
 * Keeps one table of visible words, read from the plist of the current UI language into a map, and
 * answers lookups from it. Each lookup first picks the language from the saved setting and loads
 * that file only when it differs from the one loaded. A single mutex guards the file name and the
 * map, so lookups, loads and resets never overlap. The free helpers build sentences from looked-up
 * words: they fill numbered places, join two sentences and shorten typed text for quoting.
 */
#include "shell/word_table.h"

#include "platform/application.h"
#include "platform/file_utils.h"
#include "platform/user_default.h"
#include "platform/text/font.h"

namespace qv {

// A function-local static, so the one table is built on first use and shared by every caller.
WordTable& WordTable::instance() {
    static WordTable table;
    return table;
}

const char* WordTable::wordFileForLanguage(int language) {
    switch (language) {
        case 1: return "fonts/ChineseWords.plist";
        case 2: return "fonts/JapaneseWords.plist";
        case 3: return "fonts/KoreaWords.plist";
        default: return "fonts/EnglishWords.plist";
    }
}

// The caller must hold _mutex. When the name matches, it returns at once, so after the first load
// a lookup costs only a string compare.
void WordTable::loadLocked(const std::string& fileName) {
    if (fileName == _fileName) return;
    // The name is remembered before reading, so a bad file is not read again and again.
    _fileName = fileName;
    _words.clear();
    const ValueVector root = FileUtils::getInstance()->getValueVectorFromFile(fileName);
    // Only the first element of the file's root array becomes the map. An empty or unreadable file
    // leaves _words empty.
    if (!root.empty()) _words = root.front().asValueMap();
}

void WordTable::loadWordTable(const std::string& fileName) {
    WordTable& t = instance();
    std::lock_guard<std::mutex> lock(t._mutex);
    t.loadLocked(fileName);
}

std::string WordTable::lookupWord(const char* key) {
    WordTable& t = instance();
    std::lock_guard<std::mutex> lock(t._mutex);
    const LanguageType system = Application::getCurrentLanguage();
    UserDefault* settings = UserDefault::getInstance();
    // -1 means nothing is saved yet. The value chosen below is saved, so later lookups skip the
    // system language.
    int language = settings->getIntegerForKey("LANGUAGE", -1);
    if (language < 0) {
        switch (system) {
            case LanguageType::CHINESE: language = 1; break;
            case LanguageType::JAPANESE: language = 2; break;
            case LanguageType::KOREAN: language = 3; break;
            default: language = 0; break;
        }
        settings->setIntegerForKey("LANGUAGE", language);
    }
    // A changed setting takes effect here; for example, LANGUAGE set to 2 loads the Japanese file
    // on the next lookup.
    t.loadLocked(wordFileForLanguage(language));
    if (!key) return {};
    const auto it = t._words.find(key);
    return it == t._words.end() ? std::string() : it->second.asString();
}

std::string WordTable::loadedFileName() {
    WordTable& t = instance();
    std::lock_guard<std::mutex> lock(t._mutex);
    return t._fileName;
}

void WordTable::reset() {
    WordTable& t = instance();
    std::lock_guard<std::mutex> lock(t._mutex);
    t._fileName.clear();
    t._words.clear();
}

std::string lookupWordFilled(const char* key, const std::vector<std::string>& values) {
    const std::string word = WordTable::lookupWord(key);
    std::string out;
    out.reserve(word.size());
    for (std::size_t i = 0; i < word.size();) {
        const std::size_t close = word[i] == '{' ? word.find('}', i) : std::string::npos;
        // A place needs one or two characters between the braces. "{12}" gives close - i = 3 and
        // is accepted, while "{123}" and "{}" are copied as text.
        if (close != std::string::npos && close > i + 1 && close - i <= 3) {
            const std::string digits = word.substr(i + 1, close - i - 1);
            if (digits.find_first_not_of("0123456789") == std::string::npos) {
                const std::size_t n = static_cast<std::size_t>(std::stoul(digits));
                // "{0}" or a number beyond the values falls through and is copied one character at
                // a time.
                if (n >= 1 && n <= values.size()) {
                    out += values[n - 1];
                    i = close + 1;
                    continue;
                }
            }
        }
        out += word[i++];
    }
    return out;
}

std::string joinSentences(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    for (const char* stop : {"\u3002", "\uff01", "\uff1f"}) {
        const std::string end(stop);
        if (first.size() >= end.size() && first.compare(first.size() - end.size(), end.size(), end) == 0)
            return first + second;
    }
    return first + " " + second;
}

std::string quotedValue(const std::string& typed) {
    const std::u32string chars = utf8ToUtf32(typed);
    // The limit counts code points, not bytes. For example, 20 characters become the first 14 plus
    // "...".
    if (chars.size() <= kQuotedMost) return typed;
    return utf32ToUtf8(chars.substr(0, kQuotedMost - 2)) + "...";
}

}  // namespace qv
