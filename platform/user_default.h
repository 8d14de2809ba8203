#pragma once
// The settings store: typed values under arbitrary string keys (keys may start with a
// digit or end with a blank), kept as a JSON file in the per-user data directory.
// Safe from any thread: one lock guards the values and the file. Every change is
// written through to the file at once (atomically: temporary file and rename), so a
// crash never loses or corrupts what was set before it. A file that cannot be read is
// renamed to "<name>.bad" and the store starts empty.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/data.h"

namespace qv {

class UserDefault {
public:
    // The process-wide store, loaded on first use from userDataDirectory() +
    // "UserDefault.json".
    static UserDefault* getInstance();

    // A separate store on the given file (tests; the process-wide one is getInstance()).
    explicit UserDefault(std::string filePath);
    UserDefault(const UserDefault&) = delete;
    UserDefault& operator=(const UserDefault&) = delete;

    // Getters return the default when the key is missing or holds another kind of value.
    // Numbers convert among int, float and double (to int by truncation toward zero,
    // clamped to the int range, NaN giving the default).
    bool getBoolForKey(const char* key, bool defaultValue = false);
    int getIntegerForKey(const char* key, int defaultValue = 0);
    float getFloatForKey(const char* key, float defaultValue = 0.0f);
    double getDoubleForKey(const char* key, double defaultValue = 0.0);
    std::string getStringForKey(const char* key, const std::string& defaultValue = std::string());
    Data getDataForKey(const char* key, const Data& defaultValue = Data::Null);

    void setBoolForKey(const char* key, bool value);
    void setIntegerForKey(const char* key, int value);
    void setFloatForKey(const char* key, float value);
    void setDoubleForKey(const char* key, double value);
    void setStringForKey(const char* key, const std::string& value);
    void setDataForKey(const char* key, const Data& value);
    void deleteValueForKey(const char* key);

    // Writes the file and syncs it to disk.
    void flush();

    // The file this store reads and writes.
    std::string getFilePath();
    // Switches to another file and loads it (tests point the process-wide store at a
    // temporary folder this way).
    void setFilePath(const std::string& filePath);

private:
    enum class Kind { Bool, Number, String, Data };
    struct Entry {
        Kind kind = Kind::Number;
        bool boolean = false;
        std::string text;  // number (shortest round-trip form) or string
        std::vector<unsigned char> bytes;
    };

    void loadLocked();
    bool saveLocked(bool durable);
    void setLocked(const char* key, Entry entry);
    // Stores a number setting; a value that is not finite is logged and not stored.
    template <typename T>
    void setNumber(const char* key, T value);
    const Entry* findLocked(const char* key, Kind kind) const;
    bool numberLocked(const char* key, double& out) const;

    std::mutex _mutex;
    std::string _path;
    std::map<std::string, Entry> _values;
};

}  // namespace qv
