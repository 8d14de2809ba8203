/*
 * Implements the settings store: a map from key to typed Entry, loaded from a JSON file and
 * rewritten whole after each change. Loading reads the file into memory and streams it through
 * SettingsHandler, a SAX handler that fills a fresh map, so a failed parse leaves the store empty
 * rather than half filled. Saving walks the map with a rapidjson writer and hands the text to
 * writeFileAtomically. Binary data travels as base64 inside a {"base64": ...} object, and numbers
 * stay as their text in both directions. Each public method takes _mutex before calling the
 * *Locked helpers, and every caller of those helpers holds it.
 */
#include "platform/user_default.h"

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>
#include <type_traits>

#include "platform/file_utils.h"
#include "platform/log.h"

namespace qv {

namespace {

// Index 0 to 63 gives the character for one six-bit group; val in base64Decode maps the characters
// back to the same indices.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs each three bytes into 24 bits and emits four six-bit characters; a tail of one byte gives
// two characters and "==", two bytes give three characters and "=". Example: five bytes make one
// full group plus a two-byte tail, 8 characters, matching the reserve of (5 + 2) / 3 * 4 = 8.
std::string base64Encode(const std::vector<unsigned char>& in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // The condition i + 2 < size takes whole groups only, so 0, 1 or 2 bytes remain for the tail
    // branches.
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    if (i + 1 == in.size()) {
        const unsigned v = in[i] << 16;
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Accepts only text whose length is a multiple of four, with '=' only in the third or fourth place
// of the last group; any other character, or a non-padding character after '=', fails. Padding
// counts as zero bits and each pad drops one output byte: one '=' yields two bytes, two yield one.
// On failure out keeps the groups decoded before it.
bool base64Decode(const std::string& in, std::vector<unsigned char>& out) {
    out.clear();
    if (in.size() % 4 != 0) return false;
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    for (std::size_t i = 0; i < in.size(); i += 4) {
        const bool last = i + 4 == in.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = in[i + static_cast<std::size_t>(k)];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return false;  // data after padding
            v[k] = val(c);
            if (v[k] < 0) return false;
        }
        const unsigned n = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                           (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
        out.push_back(static_cast<unsigned char>(n >> 16));
        if (pad < 2) out.push_back(static_cast<unsigned char>((n >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<unsigned char>(n & 0xFF));
    }
    return true;
}

// Shortest text that reads back to the same value of type T; for a float that is the float's own
// shortest form, so 0.1f is stored as 0.1 and getDoubleForKey then returns the double 0.1, not the
// float's widened value. 64 characters exceed any int, float or double result.
template <typename T>
std::string numberText(T v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Reads the settings file: one JSON object whose members are true/false, numbers,
// strings, or {"base64": "..."} for binary data. Numbers are taken as their text so
// that floats and doubles come back exactly as they were written.
template <typename Entry, typename Kind>
class SettingsHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, SettingsHandler<Entry, Kind>> {
public:
    explicit SettingsHandler(std::map<std::string, Entry>& out) : _out(out) {}

    // Depth 1 opens the root. An object that is the value of a top-level key starts a data entry
    // whose base64 text is collected until it closes; deeper objects, and objects inside an
    // ignored array, only raise _skip so their contents are ignored.
    bool StartObject() {
        ++_depth;
        if (_depth == 1) return !_started ? (_started = true) : false;
        if (_depth == 2 && _skip == 0) {
            _inData = true;
            _b64.clear();
            _haveB64 = false;
            return true;
        }
        ++_skip;
        return true;
    }
    // Closing a skipped or deeper object only unwinds the counters. Closing a data object stores
    // bytes under the current top-level key only when a base64 string was seen and decodes;
    // otherwise the key gets no new entry and an earlier value under it, if any, stays.
    bool EndObject(rapidjson::SizeType) {
        if (_depth > 2 || _skip > 0) {
            --_depth;
            if (_skip > 0) --_skip;
            return true;
        }
        if (_depth == 2 && _inData) {
            _inData = false;
            std::vector<unsigned char> bytes;
            if (_haveB64 && base64Decode(_b64, bytes)) {
                Entry e;
                e.kind = Kind::Data;
                e.bytes = std::move(bytes);
                _out[_key] = std::move(e);
            }
        }
        --_depth;
        return true;
    }
    // Arrays are not a setting kind: an array value and everything in it are skipped. An array at
    // the top level is refused, so such a file fails to parse.
    bool StartArray() {
        if (_depth < 1) return false;
        ++_skip;
        ++_depth;
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        --_skip;
        --_depth;
        return true;
    }
    // Keys inside skipped parts are ignored; at depth 1 a key names the setting the next value
    // goes to, at depth 2 it names a member of a data object.
    bool Key(const char* s, rapidjson::SizeType len, bool) {
        if (_skip > 0) return true;
        if (_depth == 1) _key.assign(s, len);
        if (_depth == 2) _dataKey.assign(s, len);
        return true;
    }
    // Only a value directly in the root object is stored; elsewhere inside the root it is ignored,
    // and outside any object the parse is refused. A repeated key replaces the earlier value,
    // whatever its kind.
    bool Bool(bool b) {
        if (!top()) return _depth >= 1;
        Entry e;
        e.kind = Kind::Bool;
        e.boolean = b;
        _out[_key] = std::move(e);
        return true;
    }
    // Called in place of the numeric handlers because of kParseNumbersAsStringsFlag; the text is
    // stored unparsed, e.g. 1.5e3 stays "1.5e3" and is converted only by the getters.
    bool RawNumber(const char* s, rapidjson::SizeType len, bool) {
        if (!top()) return _depth >= 1;
        Entry e;
        e.kind = Kind::Number;
        e.text.assign(s, len);
        _out[_key] = std::move(e);
        return true;
    }
    // A string counts as a data object's content only under the member "base64" directly inside
    // it; other strings there are ignored.
    bool String(const char* s, rapidjson::SizeType len, bool) {
        if (_skip == 0 && _depth == 2 && _inData && _dataKey == "base64") {
            _b64.assign(s, len);
            _haveB64 = true;
            return true;
        }
        if (!top()) return _depth >= 1;
        Entry e;
        e.kind = Kind::String;
        e.text.assign(s, len);
        _out[_key] = std::move(e);
        return true;
    }
    // null and anything else is ignored inside the object, refused outside it.
    bool Default() { return _depth >= 1; }

private:
    // True only for values that are direct members of the root object.
    bool top() const { return _depth == 1 && _skip == 0; }

    std::map<std::string, Entry>& _out;
    int _depth = 0;
    // Counts ignored containers still open; while it is above zero nothing is stored.
    int _skip = 0;
    bool _started = false;
    bool _inData = false;
    bool _haveB64 = false;
    std::string _key, _dataKey, _b64;
};

}  // namespace

// Function-local static: built, and its file loaded, on the first call; C++ makes that
// initialisation thread-safe.
UserDefault* UserDefault::getInstance() {
    static UserDefault instance(userDataDirectory() + "UserDefault.json");
    return &instance;
}

// Loads at once, so the store reflects the file from construction on; a missing file gives an
// empty store.
UserDefault::UserDefault(std::string filePath) : _path(std::move(filePath)) {
    std::lock_guard<std::mutex> lock(_mutex);
    loadLocked();
}

std::string UserDefault::getFilePath() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _path;
}

// Values of the previous file are dropped without being written, and the old file is left as it
// was.
void UserDefault::setFilePath(const std::string& filePath) {
    std::lock_guard<std::mutex> lock(_mutex);
    _path = filePath;
    loadLocked();
}

// Clears _values first, so a missing file or any failure below leaves the store empty.
void UserDefault::loadLocked() {
    _values.clear();
    FILE* f = std::fopen(_path.c_str(), "rb");
    if (!f) return;  // no settings yet
    std::string text;
    char buf[16384];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);

    // Parsed into a separate map and moved into _values only on success, so a parse that fails
    // midway leaves no partial settings.
    std::map<std::string, Entry> values;
    SettingsHandler<Entry, Kind> handler(values);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text.c_str());
    // Iterative parsing: a damaged file nested a million levels deep must not exhaust the stack.
    const rapidjson::ParseResult ok =
        reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag>(stream, handler);
    // StringStream stops at the first zero byte, so a complete object followed by a zero byte and
    // more bytes would otherwise parse as valid; that file is treated as unreadable too. An empty
    // file also fails the parse and is set aside.
    if (readError || !ok || text.find('\0') != std::string::npos) {
        // Kept aside rather than overwritten by the next change, so the user's old
        // settings can still be recovered by hand.
        const std::string keep = _path + ".bad";
        const bool kept = std::rename(_path.c_str(), keep.c_str()) == 0;
        // The reason reported is the read error first; otherwise a parse that succeeded can only
        // have been refused for the zero byte.
        qvLog("settings file %s is unreadable (%s); starting with empty settings%s", _path.c_str(),
              readError ? "read error" : (ok ? "embedded zero byte" : rapidjson::GetParseError_En(ok.Code())),
              kept ? " (the old file is kept with the ending .bad)" : "");
        return;
    }
    _values = std::move(values);
}

// Rewrites the whole file from _values, in the map's key order, with two-space indentation and a
// trailing newline; durable is passed through to writeFileAtomically and is true only from flush.
bool UserDefault::saveLocked(bool durable) {
    rapidjson::StringBuffer sb;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
    w.SetIndent(' ', 2);
    w.StartObject();
    for (const auto& [key, e] : _values) {
        w.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
        switch (e.kind) {
            case Kind::Bool: w.Bool(e.boolean); break;
            // RawValue writes the stored text verbatim, so a number read from the file or made by
            // numberText comes back out unchanged.
            case Kind::Number: w.RawValue(e.text.c_str(), e.text.size(), rapidjson::kNumberType); break;
            case Kind::String: w.String(e.text.c_str(), static_cast<rapidjson::SizeType>(e.text.size())); break;
            // The same shape SettingsHandler reads back: an object with one member, base64.
            case Kind::Data: {
                const std::string b64 = base64Encode(e.bytes);
                w.StartObject();
                w.Key("base64");
                w.String(b64.c_str(), static_cast<rapidjson::SizeType>(b64.size()));
                w.EndObject();
                break;
            }
        }
    }
    w.EndObject();
    sb.Put('\n');

    // Creates the directory part of the path first, e.g. "a/b/UserDefault.json" gives "a/b/"; a
    // path without '/' is used as it stands.
    const std::size_t slash = _path.find_last_of('/');
    if (slash != std::string::npos) FileUtils::getInstance()->createDirectory(_path.substr(0, slash + 1));
    return writeFileAtomically(_path, sb.GetString(), sb.GetSize(), durable);
}

// Replaces any previous entry under the key, of any kind, then writes the file at once without
// syncing it.
void UserDefault::setLocked(const char* key, Entry entry) {
    _values[key] = std::move(entry);
    saveLocked(false);
}

// A null key, a missing key or an entry of another kind all give null, so the getters fall back to
// their default; e.g. a string "5" is not read as a number.
const UserDefault::Entry* UserDefault::findLocked(const char* key, Kind kind) const {
    if (!key) return nullptr;
    const auto it = _values.find(key);
    if (it == _values.end() || it->second.kind != kind) return nullptr;
    return &it->second;
}

// Succeeds only when the whole text parses as a double; text whose value overflows a double makes
// from_chars report out of range, and the caller returns its default.
bool UserDefault::numberLocked(const char* key, double& out) const {
    const Entry* e = findLocked(key, Kind::Number);
    if (!e) return false;
    const char* b = e->text.data();
    const auto r = std::from_chars(b, b + e->text.size(), out);
    return r.ec == std::errc() && r.ptr == b + e->text.size();
}

bool UserDefault::getBoolForKey(const char* key, bool defaultValue) {
    std::lock_guard<std::mutex> lock(_mutex);
    const Entry* e = findLocked(key, Kind::Bool);
    return e ? e->boolean : defaultValue;
}

// Truncation toward zero with clamping: "2.9" gives 2, "-2.9" gives -2, "3e9" gives 2147483647.
// Both bounds are exact in a double, so comparing before the cast keeps the cast in range.
int UserDefault::getIntegerForKey(const char* key, int defaultValue) {
    std::lock_guard<std::mutex> lock(_mutex);
    double d = 0;
    if (!numberLocked(key, d) || std::isnan(d)) return defaultValue;
    if (d >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (d <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(d);
}

// Parses the text directly as a float, so the result is the float nearest the decimal text rather
// than a double rounded a second time.
float UserDefault::getFloatForKey(const char* key, float defaultValue) {
    std::lock_guard<std::mutex> lock(_mutex);
    const Entry* e = findLocked(key, Kind::Number);
    if (!e) return defaultValue;
    float f = 0;
    const char* b = e->text.data();
    const auto r = std::from_chars(b, b + e->text.size(), f);
    // Out of float range: the nearest float limit rather than garbage.
    if (r.ec == std::errc::result_out_of_range) {
        // E.g. "1e39" overflows a float but not a double, and gives the largest float.
        double d = 0;
        std::from_chars(b, b + e->text.size(), d);
        return static_cast<float>(std::clamp(d, -static_cast<double>(std::numeric_limits<float>::max()),
                                             static_cast<double>(std::numeric_limits<float>::max())));
    }
    return r.ec == std::errc() ? f : defaultValue;
}

double UserDefault::getDoubleForKey(const char* key, double defaultValue) {
    std::lock_guard<std::mutex> lock(_mutex);
    double d = 0;
    return numberLocked(key, d) ? d : defaultValue;
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue) {
    std::lock_guard<std::mutex> lock(_mutex);
    const Entry* e = findLocked(key, Kind::String);
    return e ? e->text : defaultValue;
}

// The entry's bytes are copied into the returned Data.
Data UserDefault::getDataForKey(const char* key, const Data& defaultValue) {
    std::lock_guard<std::mutex> lock(_mutex);
    const Entry* e = findLocked(key, Kind::Data);
    return e ? Data(e->bytes) : defaultValue;
}

// The entry is built before the lock is taken, so only the map update and the file write run under
// it; a null key is dropped before either.
void UserDefault::setBoolForKey(const char* key, bool value) {
    if (!key) return;
    Entry e;
    e.kind = Kind::Bool;
    e.boolean = value;
    std::lock_guard<std::mutex> lock(_mutex);
    setLocked(key, std::move(e));
}

// The finiteness check is compiled only for floating types, since an int is always finite. JSON
// has no number form for NaN or infinity, which is why they are refused here.
template <typename T>
void UserDefault::setNumber(const char* key, T value) {
    if (!key) return;
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) {
            qvLog("setting %s not stored: the value is not a finite number", key);
            return;
        }
    }
    Entry e;
    e.kind = Kind::Number;
    e.text = numberText(value);
    std::lock_guard<std::mutex> lock(_mutex);
    setLocked(key, std::move(e));
}

void UserDefault::setIntegerForKey(const char* key, int value) { setNumber(key, value); }

void UserDefault::setFloatForKey(const char* key, float value) { setNumber(key, value); }

void UserDefault::setDoubleForKey(const char* key, double value) { setNumber(key, value); }

void UserDefault::setStringForKey(const char* key, const std::string& value) {
    if (!key) return;
    Entry e;
    e.kind = Kind::String;
    e.text = value;
    std::lock_guard<std::mutex> lock(_mutex);
    setLocked(key, std::move(e));
}

void UserDefault::setDataForKey(const char* key, const Data& value) {
    if (!key) return;
    Entry e;
    e.kind = Kind::Data;
    e.bytes = value.bytes();
    std::lock_guard<std::mutex> lock(_mutex);
    setLocked(key, std::move(e));
}

// The file is rewritten only when a key was actually removed.
void UserDefault::deleteValueForKey(const char* key) {
    if (!key) return;
    std::lock_guard<std::mutex> lock(_mutex);
    if (_values.erase(key) > 0) saveLocked(false);
}

// Writes even when nothing changed; the only call that asks writeFileAtomically for a durable
// write.
void UserDefault::flush() {
    std::lock_guard<std::mutex> lock(_mutex);
    saveLocked(true);
}

}  // namespace qv
