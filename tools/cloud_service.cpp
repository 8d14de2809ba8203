#include "tools/cloud_service.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/process/child_process.h"
#include "platform/utf.h"
#include "tools/guarded_server.h"
#include "tools/http_framing.h"

namespace qv::tools {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr double kDownloadSeconds = 60.0;
constexpr double kHeatRate = 2.0;  // degrees per simulated second
constexpr std::size_t kFinishedKept = 5;
// The record of requests keeps the latest that fit in this many bytes (their texts and
// the room each entry takes): what a flood of requests leaves behind is bounded.
constexpr std::size_t kRecordBytes = 256 * 1024;
// A session ends after this long without a request (simulated seconds, as the service's
// clock runs: a month), and an account holds this many at most: a login beyond them ends
// the account's session used longest ago.
constexpr double kSessionIdleSeconds = 30.0 * 24 * 3600;
constexpr std::size_t kSessionsPerAccount = 16;
constexpr std::size_t kCmdFieldLimit = 64 * 1024;
constexpr std::size_t kThumbLimit = 8u << 20;
// Request bodies: a command is a few hundred bytes (a package has a limit of its own in
// the configuration). Larger ones are refused (400) without being read.
constexpr std::size_t kJsonBodyLimit = 64 * 1024;
// An upload's parts besides its package and thumbnail: their heads and delimiters.
constexpr std::size_t kUploadFraming = 64 * 1024;
// At most this many uploads of the largest size are held in temporary files at once.
constexpr std::size_t kLargestUploadsAtOnce = 4;
// No request nests deeper than three levels, the state file five.
constexpr int kMaxJsonDepth = 32;
// Numbers read from the state file: about 30,000 years of simulated seconds.
constexpr double kLargestStoredNumber = 1e12;
constexpr int kLargestJobNumber = 2000000000;
// An estimate (minutes) is listed as the whole minutes left ("Duration", an int): it is
// kept within what that int holds, as sent and as read from the state file.
constexpr double kLargestEstimate = std::numeric_limits<int>::max();

// A file could not be opened for want of descriptors (the process's or the system's), not
// of disk: the service is busy, and says so as its front does, with a 503.
bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

double sane(double v, double low, double high) { return std::isnan(v) ? low : std::clamp(v, low, high); }

// A double as an int, clamped to what an int holds (a cast of a value out of its range is
// undefined).
int toInt(double v) {
    return static_cast<int>(sane(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

struct Job {
    std::string id;  // empty: a job started at the printer itself
    std::string name;
    std::string status;
    std::string createTime;
    double estimate = 0;  // minutes
    double lengthRight = 0, lengthLeft = 0;
    double started = 0;     // simulated second the download began
    double pausedAt = -1;   // simulated second of the pause; -1 when not paused
    double pausedTotal = 0;
};

struct Printer {
    std::string code, name, type, measure, owner;
    bool heatable = false, offline = false;
    int extruders = 1, door = 0, filament = 1, extruderLength = 80, extruderWidth = 100;
    int jobErrorCode = 0;
    std::vector<std::string> materials;
    std::optional<Job> current;
    std::vector<Job> pending;
    std::deque<Job> finished;
};

struct Account {
    std::string userId, nickName, salt, hash;
};

struct Refusal {
    int code;
    const char* message;
};

std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    RAND_bytes(buffer.data(), static_cast<int>(bytes));
    return hex(buffer.data(), bytes);
}

std::string passwordHash(const std::string& salt, const std::string& password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::string input = salt + password;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
    return hex(digest, length);
}

// Hands the parser's events on to the document and gives up on nesting deeper than the
// limit, so that no body can take the parse into a tree of a million levels.
class DepthLimit {
public:
    explicit DepthLimit(rapidjson::Document& doc) : _doc(doc) {}
    bool tooDeep = false;

    bool Null() { return _doc.Null(); }
    bool Bool(bool b) { return _doc.Bool(b); }
    bool Int(int i) { return _doc.Int(i); }
    bool Uint(unsigned u) { return _doc.Uint(u); }
    bool Int64(int64_t i) { return _doc.Int64(i); }
    bool Uint64(uint64_t u) { return _doc.Uint64(u); }
    bool Double(double d) { return _doc.Double(d); }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool copy) { return _doc.RawNumber(str, length, copy); }
    bool String(const char* str, rapidjson::SizeType length, bool copy) { return _doc.String(str, length, copy); }
    bool Key(const char* str, rapidjson::SizeType length, bool copy) { return _doc.Key(str, length, copy); }
    bool StartObject() { return enter() && _doc.StartObject(); }
    bool EndObject(rapidjson::SizeType count) { return leave() && _doc.EndObject(count); }
    bool StartArray() { return enter() && _doc.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return leave() && _doc.EndArray(count); }

private:
    bool enter() {
        if (++_depth <= kMaxJsonDepth) return true;
        tooDeep = true;
        return false;
    }
    bool leave() {
        --_depth;
        return true;
    }
    rapidjson::Document& _doc;
    int _depth = 0;
};

enum class JsonParse { Ok, NotJson, TooDeep };

// Parses without recursion (the parser keeps its own stack on the heap) and within the
// depth limit; doc holds the value only when the result is Ok.
JsonParse parseJson(const std::string& text, rapidjson::Document& doc) {
    JsonParse result = JsonParse::NotJson;
    auto generator = [&](rapidjson::Document& target) {
        DepthLimit handler(target);
        rapidjson::MemoryStream stream(text.data(), text.size());
        rapidjson::Reader reader;
        const bool ok = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
        result = ok ? JsonParse::Ok : (handler.tooDeep ? JsonParse::TooDeep : JsonParse::NotJson);
        return ok;
    };
    doc.Populate(generator);
    if (result != JsonParse::Ok) doc.SetNull();
    return result;
}

bool isActive(const std::string& status) {
    return status == "downloading" || status == "printing" || status == "paused";
}

// Member names and kinds that a request's object must have, in this order and nothing
// else. Kinds: 's' string, 'n' number, 'i' integer, 'u' integer of 0 or more, 'b'
// true/false, 'o' object, 'a' array of exactly one string. No string may hold a NUL: it
// would end the text early wherever it is read as a C string (a password among them).
struct Member {
    const char* name;
    char kind;
};

// A string of valid UTF-8 without NUL.
bool isText(const rapidjson::Value& v) {
    if (!v.IsString()) return false;
    const std::string_view text(v.GetString(), v.GetStringLength());
    std::u16string ignored;
    return text.find('\0') == std::string_view::npos && utf::decodeUtf8Strict(text, ignored);
}

std::string checkMembers(const rapidjson::Value& object, std::initializer_list<Member> members) {
    if (!object.IsObject()) return "not an object";
    if (object.MemberCount() != members.size()) {
        return "expected " + std::to_string(members.size()) + " members, got " + std::to_string(object.MemberCount());
    }
    auto it = object.MemberBegin();
    for (const Member& m : members) {
        const std::string name(it->name.GetString(), it->name.GetStringLength());
        if (name != m.name) return "member \"" + name + "\" where \"" + m.name + "\" belongs";
        const rapidjson::Value& v = it->value;
        bool ok = false;
        switch (m.kind) {
            case 's': ok = isText(v); break;
            case 'n': ok = v.IsNumber(); break;
            case 'i': ok = v.IsInt64() || v.IsUint64(); break;
            case 'u': ok = v.IsUint64(); break;
            case 'b': ok = v.IsBool(); break;
            case 'o': ok = v.IsObject(); break;
            case 'a': ok = v.IsArray() && v.Size() == 1 && isText(v[0]); break;
        }
        if (!ok) return "member \"" + name + "\" has the wrong type";
        ++it;
    }
    return {};
}

std::string cookieValue(const FrontRequest& req, const std::string& name) {
    const std::string cookies = req.header("Cookie");
    std::size_t pos = 0;
    while (pos < cookies.size()) {
        auto end = cookies.find(';', pos);
        if (end == std::string::npos) end = cookies.size();
        std::string item = cookies.substr(pos, end - pos);
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        if (item.compare(0, name.size() + 1, name + "=") == 0) return item.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

// The ".gx" package inside the uploaded zip: exactly one entry, whose first bytes are a
// package header with offsets that fit the entry. A copy that could not be opened for
// want of descriptors is no fault of the package: busy says so.
std::string checkPackageZip(const std::string& path, bool& busy) {
    busy = false;
    errno = 0;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip && outOfDescriptors(errno)) {
        busy = true;
        return "the package could not be opened: " + std::string(std::strerror(errno));
    }
    if (!zip) return "ModelData is not a zip";
    std::string problem;
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(zip, &info) != UNZ_OK || info.number_entry != 1) {
        problem = "ModelData must hold exactly one entry";
    } else if (unzGoToFirstFile(zip) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) {
        problem = "ModelData entry cannot be read";
    } else {
        unz_file_info64 file{};
        unzGetCurrentFileInfo64(zip, &file, nullptr, 0, nullptr, 0, nullptr, 0);
        unsigned char header[58] = {};
        const int n = unzReadCurrentFile(zip, header, sizeof header);
        unzCloseCurrentFile(zip);
        auto u32 = [&](int at) {
            return static_cast<uint64_t>(header[at]) | static_cast<uint64_t>(header[at + 1]) << 8 |
                   static_cast<uint64_t>(header[at + 2]) << 16 | static_cast<uint64_t>(header[at + 3]) << 24;
        };
        static const unsigned char magic[16] = {'x', 'g', 'c', 'o', 'd', 'e', ' ', '1', '.', '0', '\n', 0, 0, 0, 0, 0};
        if (n != 58 || std::memcmp(header, magic, 16) != 0) {
            problem = "package does not start with its header";
        } else if (u32(16) != 58 || u32(20) < u32(16) || u32(24) < u32(20) || u32(24) > file.uncompressed_size) {
            problem = "package header offsets do not fit";
        }
    }
    unzClose(zip);
    return problem;
}

// The wall-clock time in UTC, "YYYY-MM-DD hh:mm:ss", as a job's creation time.
std::string wallClockText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

// Writes the state so that a crash or a power failure at any moment leaves a whole state
// under the name, the new one or the one before (or, for a moment, only the one before as
// the backup): the bytes go to a temporary file that is synced to disk before the rename,
// and the folder is synced after it. With keepBackup, the state the write replaces stays as
// the backup (path + ".bak"), a second name for the same file; what kept the backup from
// following is told in backupError. False, with the reason, when the new state could not
// be put in place. An injected fault fails its step as a full disk would.
bool writeStateFile(const std::string& path, const std::string& text, std::string& error,
                    std::optional<SaveFault> fault, bool keepBackup, std::string& backupError) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);  // password hashes
    if (fd < 0) {
        error = "cannot create " + tmp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    const std::size_t size = fault == SaveFault::Write ? text.size() / 2 : text.size();
    for (std::size_t done = 0; ok && done < size;) {
        const ssize_t n = ::write(fd, text.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (ok && fault == SaveFault::Write) {
        ok = false;
        errno = ENOSPC;
    }
    if (ok && fault == SaveFault::Sync) {
        ok = false;
        errno = ENOSPC;
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok) error = "cannot write " + tmp + ": " + std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = "cannot write " + tmp + ": " + std::strerror(errno);
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The backup: the current state under a second name, put in place by a rename as well.
    const std::string backup = path + ".bak", backupTmp = backup + ".tmp";
    if (keepBackup) {
        ::unlink(backupTmp.c_str());
        if (::link(path.c_str(), backupTmp.c_str()) == 0) {
            if (::rename(backupTmp.c_str(), backup.c_str()) != 0) {
                backupError = "cannot rename " + backupTmp + " to " + backup + ": " + std::strerror(errno);
                ::unlink(backupTmp.c_str());
            }
        } else if (errno != ENOENT) {  // no state file yet: the backup already holds the last state
            // No room for a second name (tmpfs counts every name against its inodes): the
            // state itself becomes the backup. Until the rename below there is no state
            // file; a start then goes on from the backup, the last state answered as kept.
            const std::string linkError = std::strerror(errno);
            if (::rename(path.c_str(), backup.c_str()) != 0) {
                backupError = "cannot link " + path + " to " + backupTmp + " (" + linkError + ") nor rename it to " +
                              backup + ": " + std::strerror(errno);
            }
        }
    }
    if (fault == SaveFault::Rename || ::rename(tmp.c_str(), path.c_str()) != 0) {
        if (fault == SaveFault::Rename) errno = ENOSPC;
        error = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Whether name is one that mkstemp gives an upload copy: "qvupload-" and six letters or digits.
bool isUploadCopyName(std::string_view name) {
    constexpr std::string_view prefix = "qvupload-";
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(),
                       [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; });
}

// Removes the upload copies that a service killed in the middle of uploads left in dir:
// only regular files of exactly that name; a link of that name is not followed. The
// number removed.
int removeUploadLeftovers(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (!isUploadCopyName(entry->d_name)) continue;
        struct stat st{};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(folder);  // closes fd as well
    return removed;
}

// Whether the standard error takes a line now.
bool stderrTakesALine() {
    pollfd out{2, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

// One line on the standard error, unless nobody takes it.
void tell(const std::string& line) {
    if (stderrTakesALine()) std::fprintf(stderr, "qvcloud: %s\n", line.c_str());
}

// A trouble of the state's saves that may come again with every change (a full disk, a
// read-only folder): the first time is said at once, the times after it are summed and
// said at most once a second, when the trouble ends and at the stop, as the front sums its
// refusals. Nothing here waits for whoever reads the standard error: while it takes
// nothing, the count waits for a later line. Used under the service's lock.
class RepeatedTrouble {
public:
    explicit RepeatedTrouble(std::string what) : _what(std::move(what)) {}
    void happened(const std::string& detail) {
        const auto at = std::chrono::steady_clock::now();
        if (_unsaid == 0) _since = at;
        ++_unsaid;
        _last = detail;
        if (!_said || at - _lastLine >= std::chrono::seconds(1)) say(at);
    }
    // Says what is still unsaid (the trouble ended, or the service stops).
    void flush() { say(std::chrono::steady_clock::now()); }

private:
    void say(std::chrono::steady_clock::time_point at) {
        if (_unsaid == 0) return;
        if (!stderrTakesALine()) return;
        if (_unsaid == 1) {
            std::fprintf(stderr, "qvcloud: %s: %s\n", _what.c_str(), _last.c_str());
        } else {
            const double seconds = std::chrono::duration<double>(at - _since).count();
            std::fprintf(stderr, "qvcloud: %s %llu times in the last %.0f s (the last time: %s)\n", _what.c_str(),
                         static_cast<unsigned long long>(_unsaid), std::max(1.0, seconds), _last.c_str());
        }
        _unsaid = 0;
        _said = true;
        _lastLine = at;
    }

    std::string _what, _last;
    std::uint64_t _unsaid = 0;
    bool _said = false;
    std::chrono::steady_clock::time_point _since, _lastLine;
};

// The lock given up for a while, taken again at the end of the scope.
class Unlocked {
public:
    explicit Unlocked(std::mutex& m) : _m(m) { _m.unlock(); }
    ~Unlocked() { _m.lock(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    std::mutex& _m;
};

// A name beside path for a damaged state that is kept: path + ".damaged-" + the UTC time,
// with a number added when that name is taken.
std::string damagedName(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::string name = path + ".damaged-" + stamp;
    for (int i = 2; std::filesystem::exists(name); ++i) name = path + ".damaged-" + stamp + "-" + std::to_string(i);
    return name;
}

}  // namespace

struct CloudService::Impl {
    CloudServiceConfig config;
    std::unique_ptr<GuardedServer> server;
    int boundPort = 0;

    // Taken before the lock below by whoever writes the state file, so that one write
    // follows another, never both at once.
    std::mutex saveMutex;
    mutable std::mutex mutex;  // guards everything below
    std::map<std::string, Account> accounts;
    std::vector<Printer> printers;
    struct Session {
        std::string user;
        double lastUsed = 0;      // simulated second of its last request
        std::uint64_t useOrder = 0;  // larger: used more recently
    };
    std::map<std::string, Session> sessions;  // by session id
    std::map<std::string, std::vector<std::string>> accountSessions;  // user id -> session ids
    std::uint64_t nextUse = 1;
    int nextJob = 100;
    double clockOffset = 0;
    std::chrono::steady_clock::time_point clockStart = std::chrono::steady_clock::now();
    std::deque<FaultSpec> faults;
    std::deque<SaveFault> saveFaults;  // the next saves that fail, in turn
    bool changed = false;  // a request changed the state: it is saved before the answer
    std::deque<RecordedRequest> recorded;
    std::size_t recordedBytes = 0;
    std::string report;  // what start found wrong with the state file
    // The state was recovered at start (from the backup) and is not yet on disk under the
    // state file's name: the next save puts it there and leaves the backup as it is.
    bool recovered = false;
    // A damaged state file that could not be moved aside: no save may replace it.
    bool damagedInPlace = false;
    bool loaded = false;  // start has chosen the state (what it did is in the report)
    bool whole = true;    // start found a whole state to go on from
    RepeatedTrouble saveTrouble{"the state was not saved"};
    int saveErrno = 0;  // the error number of the last save's failed step (0: none)
    RepeatedTrouble backupTrouble{"the backup does not follow the state"};
    // Moves on with every change of the state (each change saves it) and every job that
    // the clock moves on: a reply kept from an earlier one is then out of date.
    std::uint64_t generation = 1;
    // The job list replies, by printer, as last listed: clients asking for the same long
    // list again cost the service no new listing.
    struct Listing {
        std::uint64_t generation = 0;
        std::shared_ptr<const std::string> reply;
    };
    std::map<std::string, Listing> listings;

    double now() const {
        const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart).count();
        return clockOffset + config.clockFactor * real;
    }

    Printer* findPrinter(const std::string& code) {
        for (auto& p : printers) {
            if (p.code == code) return &p;
        }
        return nullptr;
    }

    // ----- simulation -----

    static double printElapsed(const Job& job, double t) {
        const double paused = job.pausedTotal + (job.pausedAt >= 0 ? t - job.pausedAt : 0);
        return std::max(0.0, t - job.started - kDownloadSeconds - paused);
    }

    void finishCurrent(Printer& p, const std::string& status) {
        ++generation;
        Job job = std::move(*p.current);
        p.current.reset();
        job.status = status;
        job.pausedAt = -1;
        if (job.id.empty()) return;  // a job of the printer itself leaves no record here
        p.finished.push_front(std::move(job));
        while (p.finished.size() > kFinishedKept) p.finished.pop_back();
    }

    void advance(double t) {
        for (auto& p : printers) {
            if (!p.current) continue;
            Job& job = *p.current;
            if (job.status == "downloading" && t >= job.started + kDownloadSeconds) {
                job.status = "printing";
                ++generation;
            }
            if (job.status == "printing" && printElapsed(job, t) >= job.estimate * 60.0) finishCurrent(p, "completed");
        }
    }

    void startJob(Printer& p, Job job, double t) {
        job.status = "downloading";
        job.started = t;
        job.pausedAt = -1;
        job.pausedTotal = 0;
        p.jobErrorCode = 0;
        p.current = std::move(job);
    }

    static std::string printerStatus(const Printer& p) {
        if (p.offline) return "offline";
        return p.current ? "busy" : "ready";
    }

    // The queue as listed: the current job, the pending jobs in order, the last finished.
    static std::vector<const Job*> queue(const Printer& p) {
        std::vector<const Job*> out;
        if (p.current && !p.current->id.empty()) out.push_back(&*p.current);
        for (const auto& j : p.pending) out.push_back(&j);
        for (const auto& j : p.finished) out.push_back(&j);
        return out;
    }

    static void writeJob(Writer& w, const Job& j) {
        w.StartObject();
        w.Key("JobID"); w.String(j.id.c_str());
        w.Key("ModelName"); w.String(j.name.c_str());
        w.Key("JobStatus"); w.String(j.status.c_str());
        w.Key("CreateTime"); w.String(j.createTime.c_str());
        w.Key("EstimateTime"); w.Double(j.estimate);
        w.Key("EstimateLengthRight"); w.Double(j.lengthRight);
        w.Key("EstimateLengthLeft"); w.Double(j.lengthLeft);
        w.EndObject();
    }

    void writePrinter(Writer& w, const Printer& p, double t) const {
        const std::string status = printerStatus(p);
        const Job* job = p.current ? &*p.current : nullptr;
        const bool working = job && !p.offline;
        double download = 0, progress = 0, estimate = 0;
        int duration = 0;
        int cur1 = 25, cur2 = 25, plat = 25, target1 = 0, target2 = 0, platTarget = 0;
        if (working) {
            estimate = job->estimate;
            const double heatTime = (job->pausedAt >= 0 ? job->pausedAt : t) - job->started;
            target1 = 210;
            target2 = p.extruders > 1 ? 210 : 0;
            platTarget = p.heatable ? 60 : 0;
            // A start stored in the future (a clock set back) heats nothing.
            auto heat = [&](int target) {
                return target == 0 ? 25 : toInt(sane(25 + kHeatRate * heatTime, 25, target));
            };
            cur1 = heat(target1);
            cur2 = heat(target2);
            plat = heat(platTarget);
            if (job->status == "downloading") {
                download = std::clamp((t - job->started) / kDownloadSeconds, 0.0, 1.0);
            } else {
                download = 1;
                const double total = job->estimate * 60.0;
                const double elapsed = printElapsed(*job, t);
                progress = total > 0 ? std::clamp(elapsed / total, 0.0, 1.0) : 1.0;
                duration = toInt(std::ceil(std::max(0.0, total - elapsed) / 60.0));
            }
        }
        const auto q = queue(p);
        w.StartObject();
        w.Key("RegistrationCode"); w.String(p.code.c_str());
        w.Key("PrinterName"); w.String(p.name.c_str());
        w.Key("Measure"); w.String(p.measure.c_str());
        w.Key("PrinterType"); w.String(p.type.c_str());
        w.Key("PrinterStatus"); w.String(status.c_str());
        w.Key("JobID"); w.String(job ? job->id.c_str() : "");
        w.Key("JobStatus"); w.String(job ? job->status.c_str() : "");
        w.Key("GcodeName"); w.String(job ? job->name.c_str() : "");
        w.Key("PlatformHeatable"); w.Bool(p.heatable);
        w.Key("ExtruderCount"); w.Int(p.extruders);
        w.Key("Door"); w.Int(p.door);
        w.Key("Filament"); w.Int(p.filament);
        w.Key("JobErrorCode"); w.Int(p.jobErrorCode);
        w.Key("Duration"); w.Int(duration);
        w.Key("CurTemps"); w.StartArray(); w.Int(cur1); w.Int(cur2); w.EndArray();
        w.Key("TargetTemps"); w.StartArray(); w.Int(target1); w.Int(target2); w.EndArray();
        w.Key("PlatformCurTemp"); w.Int(plat);
        w.Key("PlatformTargetTemp"); w.Int(platTarget);
        w.Key("JobsCount"); w.Int(static_cast<int>((p.current ? 1 : 0) + p.pending.size()));
        w.Key("PrintProgress"); w.Double(progress);
        w.Key("DownloadProgress"); w.Double(download);
        w.Key("EstimateTime"); w.Double(estimate);
        w.Key("EstimateLengthRight"); w.Double(job ? job->lengthRight : 0.0);
        w.Key("EstimateLengthLeft"); w.Double(job ? job->lengthLeft : 0.0);
        w.Key("ExtruderLength"); w.Int(p.extruderLength);
        w.Key("ExtruderWidth"); w.Int(p.extruderWidth);
        w.Key("FirstJobID"); w.String(q.empty() ? "" : q.front()->id.c_str());
        w.Key("FirstJobStatus"); w.String(q.empty() ? "" : q.front()->status.c_str());
        w.Key("MaterialList"); w.StartArray();
        for (const auto& m : p.materials) w.String(m.c_str());
        w.EndArray();
        w.EndObject();
    }

    // ----- seed data and the state file -----

    void addAccount(const std::string& id, const std::string& password, const std::string& nick) {
        Account a{id, nick, randomHex(8), {}};
        a.hash = passwordHash(a.salt, password);
        accounts[id] = a;
    }

    static Printer makePrinter(const std::string& code, const std::string& name, const std::string& type,
                               const std::string& owner) {
        Printer p;
        p.code = code;
        p.name = name;
        p.type = type;
        p.owner = owner;
        if (type == "QUORVEL1") {
            p.measure = "230x150x140";
            p.heatable = true;
            p.extruders = 2;
        } else {
            p.measure = "300X250X200";
        }
        p.materials = {"PLA", "QVF"};
        return p;
    }

    void seed() {
        addAccount("ann@shop.test", "secret12", "Ann");
        addAccount("13800000000", "secret34", "Bo");
        printers.push_back(makePrinter("QV0001", "Front", "QUORVEL1", "ann@shop.test"));
        Printer busy = makePrinter("QV0002", "Back room", "QUORVEL1", "ann@shop.test");
        Job j1{"J1", "sign.gx", "printing", "2026-12-01 09:00:00", 120, 4.5, 0, 0, -1, 0};
        j1.started = -(kDownloadSeconds + 0.25 * 120 * 60);  // a quarter printed
        busy.current = j1;
        busy.pending.push_back(Job{"J2", "letters.gx", "pending", "2026-12-01 09:10:00", 45, 1.5, 0, 0, -1, 0});
        printers.push_back(busy);
        Printer offline = makePrinter("TV0003", "Old one", "TOVAN", "ann@shop.test");
        offline.offline = true;
        printers.push_back(offline);
        Printer local = makePrinter("QV0004", "Bench", "QUORVEL1", "ann@shop.test");
        Job own{"", "", "printing", "", 90, 0, 0, 0, -1, 0};
        own.started = -(kDownloadSeconds + 0.5 * 90 * 60);
        local.current = own;
        printers.push_back(local);
        printers.push_back(makePrinter("QV0005", "Workshop", "QUORVEL1", "13800000000"));
        for (const char* code : {"QV1001", "QV1002", "QV1003"}) printers.push_back(makePrinter(code, "", "QUORVEL1", ""));
    }

    static void writeStoredJob(Writer& w, const Job& j) {
        w.StartObject();
        w.Key("JobID"); w.String(j.id.c_str());
        w.Key("Name"); w.String(j.name.c_str());
        w.Key("Status"); w.String(j.status.c_str());
        w.Key("CreateTime"); w.String(j.createTime.c_str());
        w.Key("Estimate"); w.Double(j.estimate);
        w.Key("LengthRight"); w.Double(j.lengthRight);
        w.Key("LengthLeft"); w.Double(j.lengthLeft);
        w.Key("Started"); w.Double(j.started);
        w.Key("PausedAt"); w.Double(j.pausedAt);
        w.Key("PausedTotal"); w.Double(j.pausedTotal);
        w.EndObject();
    }

    std::string serialise(bool withSecrets) const {
        return serialise(withSecrets, now(), nextJob, accounts, printers);
    }
    // The state given, as serialise writes the service's own: without the service's lock.
    static std::string serialise(bool withSecrets, double clock, int nextJob,
                                 const std::map<std::string, Account>& accounts, const std::vector<Printer>& printers) {
        rapidjson::StringBuffer buffer;
        Writer w(buffer);
        w.StartObject();
        w.Key("Clock"); w.Double(clock);
        w.Key("NextJob"); w.Int(nextJob);
        w.Key("Accounts"); w.StartArray();
        for (const auto& [id, a] : accounts) {
            w.StartObject();
            w.Key("UserID"); w.String(a.userId.c_str());
            w.Key("NickName"); w.String(a.nickName.c_str());
            if (withSecrets) {
                w.Key("Salt"); w.String(a.salt.c_str());
                w.Key("Hash"); w.String(a.hash.c_str());
            }
            w.EndObject();
        }
        w.EndArray();
        w.Key("Printers"); w.StartArray();
        for (const auto& p : printers) {
            w.StartObject();
            w.Key("Code"); w.String(p.code.c_str());
            w.Key("Name"); w.String(p.name.c_str());
            w.Key("Type"); w.String(p.type.c_str());
            w.Key("Owner"); w.String(p.owner.c_str());
            w.Key("Offline"); w.Bool(p.offline);
            w.Key("JobErrorCode"); w.Int(p.jobErrorCode);
            w.Key("Status"); w.String(printerStatus(p).c_str());
            w.Key("Jobs"); w.StartArray();
            if (p.current) writeStoredJob(w, *p.current);
            for (const auto& j : p.pending) writeStoredJob(w, j);
            for (const auto& j : p.finished) writeStoredJob(w, j);
            w.EndArray();
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        return buffer.GetString();
    }

    // Moves a damaged state file aside, under a name of its own; false, with the reason,
    // when it could not be moved.
    bool moveDamagedAside(std::string& kept, std::string& error) {
        kept = damagedName(config.stateFile);
        if (::rename(config.stateFile.c_str(), kept.c_str()) == 0) return true;
        error = "the damaged state file " + config.stateFile + " cannot be moved aside: " + std::strerror(errno);
        return false;
    }

    // Writes the state file; false, with the reason, when the state on disk is still the
    // one before. A state recovered at start is written without touching the backup it
    // came from, which stays the state before the next change. Called holding saveMutex
    // and the service's lock. With textAside (the text of a state the caller holds aside),
    // the lock is given up while that text is made, written and synced.
    bool persist(std::string& error, const std::function<std::string()>& textAside = {}) {
        ++generation;
        std::optional<SaveFault> fault;
        if (!saveFaults.empty()) {
            fault = saveFaults.front();
            saveFaults.pop_front();
        }
        if (config.stateFile.empty()) return true;
        if (!whole) {  // nothing is written over what start found and could not go on from
            saveErrno = 0;
            error = "there is no whole state to go on from";
            return false;
        }
        const bool moveDamaged = damagedInPlace, keepBackup = !recovered;
        bool ok = true;
        std::string movedTo, backupError;
        {
            std::optional<Unlocked> unlocked;
            if (textAside) unlocked.emplace(mutex);
            const std::string text = textAside ? textAside() : serialise(true);
            if (moveDamaged && !moveDamagedAside(movedTo, error)) {
                ok = false;
                movedTo.clear();
            }
            ok = ok && writeStateFile(config.stateFile, text, error, fault, keepBackup, backupError);
            saveErrno = ok ? 0 : errno;  // as the failed step left it, before anything is said
        }
        if (!movedTo.empty()) {
            damagedInPlace = false;
            if (loaded) tell("the damaged state file is now kept as " + movedTo);
        }
        if (!backupError.empty()) {
            if (loaded) {
                backupTrouble.happened(backupError);
            } else {
                report += "the backup does not follow the state: " + backupError + "\n";
            }
        }
        if (!ok) {
            if (!loaded) return false;  // the report says it
            if (recovered) error += " (the state recovered at start is not yet kept as " + config.stateFile + ")";
            saveTrouble.happened(error);
            return false;
        }
        saveTrouble.flush();
        backupTrouble.flush();
        if (recovered) {
            recovered = false;
            if (loaded) tell("the state recovered at start is now kept as " + config.stateFile);
        }
        return true;
    }

    // The state written outside any request (at start, at the stop, by a test's control).
    void save() {
        std::string error;
        persist(error);
    }

    static std::string str(const rapidjson::Value& o, const char* key) {
        return o.IsObject() && o.HasMember(key) && o[key].IsString() ? o[key].GetString() : "";
    }
    // Numbers of the state file are clamped to what a clock, an estimate or a job number
    // can sensibly be, so that no sum or conversion of them leaves its range.
    static double num(const rapidjson::Value& o, const char* key) {
        const double v = o.IsObject() && o.HasMember(key) && o[key].IsNumber() ? o[key].GetDouble() : 0.0;
        return std::clamp(v, -kLargestStoredNumber, kLargestStoredNumber);
    }

    enum class Load { Loaded, Missing, Damaged };

    // Reads a state file; Damaged leaves the state as it was.
    Load load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::filesystem::exists(path) ? Load::Damaged : Load::Missing;
        std::stringstream text;
        text << in.rdbuf();
        if (!in && !in.eof()) return Load::Damaged;
        rapidjson::Document doc;
        if (parseJson(text.str(), doc) != JsonParse::Ok || !doc.IsObject() || !doc.HasMember("Accounts") ||
            !doc["Accounts"].IsArray() || !doc.HasMember("Printers") || !doc["Printers"].IsArray()) {
            return Load::Damaged;
        }
        accounts.clear();
        printers.clear();
        clockOffset = num(doc, "Clock");
        nextJob = static_cast<int>(std::clamp(num(doc, "NextJob"), 0.0, double(kLargestJobNumber)));
        for (const auto& a : doc["Accounts"].GetArray()) {
            Account account{str(a, "UserID"), str(a, "NickName"), str(a, "Salt"), str(a, "Hash")};
            accounts[account.userId] = account;
        }
        for (const auto& o : doc["Printers"].GetArray()) {
            if (!o.IsObject()) continue;
            Printer p = makePrinter(str(o, "Code"), str(o, "Name"), str(o, "Type"), str(o, "Owner"));
            p.offline = o.HasMember("Offline") && o["Offline"].IsBool() && o["Offline"].GetBool();
            p.jobErrorCode = static_cast<int>(std::clamp(num(o, "JobErrorCode"), -1e9, 1e9));
            if (o.HasMember("Jobs") && o["Jobs"].IsArray()) {
                for (const auto& j : o["Jobs"].GetArray()) {
                    Job job{str(j, "JobID"), str(j, "Name"), str(j, "Status"), str(j, "CreateTime"),
                            sane(num(j, "Estimate"), 0, kLargestEstimate), num(j, "LengthRight"), num(j, "LengthLeft"),
                            num(j, "Started"), num(j, "PausedAt"), num(j, "PausedTotal")};
                    if (isActive(job.status) && !p.current) {
                        p.current = job;
                    } else if (job.status == "pending") {
                        p.pending.push_back(job);
                    } else {
                        p.finished.push_back(job);
                    }
                }
            }
            printers.push_back(std::move(p));
        }
        return Load::Loaded;
    }

    // The kept damaged copies of the state file (state.json.damaged-<UTC time>).
    std::vector<std::string> damagedCopies() const {
        std::vector<std::string> out;
        const std::filesystem::path path(config.stateFile);
        const std::string prefix = path.filename().string() + ".damaged-";
        std::error_code ec;
        const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().rfind(prefix, 0) == 0) out.push_back(it->path().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The state at start: the newest whole state kept, which is the state file, else its
    // backup (a second name of the state before the last change, written whole and synced
    // like every state). A damaged state file is kept aside under its own name; damaged
    // copies are never read again (they are not whole), but while one of them or the backup
    // exists the service does not start on the seed data, which would hide them and soon
    // replace the backup. A recovered state is written back under the state file's name
    // before anything is answered; while it cannot be, changes are refused (507) and reads
    // served. What happened is told in the report, never silently. False: there is no whole
    // state to go on from, and the report says what is there and what to do.
    bool loadAtStart() {
        whole = chooseState();
        loaded = true;
        return whole;
    }
    bool chooseState() {
        const std::string& path = config.stateFile;
        if (path.empty()) {
            seed();
            return true;
        }
        const Load state = load(path);
        const std::string backup = path + ".bak";
        if (state == Load::Loaded) {
            noteUnwritableFolder();
            return true;
        }
        if (state == Load::Damaged) {
            std::string kept, error;
            damagedInPlace = !moveDamagedAside(kept, error);
            report += "the state file " + path + " cannot be read; " +
                      (damagedInPlace ? "it could not be moved aside (" + error + ")" : "it is kept as " + kept) + "\n";
        } else if (std::filesystem::exists(backup) || !damagedCopies().empty()) {
            report += "the state file " + path + " is missing\n";
        }
        const Load fromBackup = load(backup);
        if (fromBackup == Load::Loaded) {
            recovered = true;
            report += "continuing from the backup " + backup + " (the state before the last change)\n";
            std::string error;
            if (persist(error)) {
                report += "it is kept as " + path + " again\n";
            } else {
                report += "it cannot be kept as " + path + " yet: " + error +
                          "; changes are refused until it can be, reads are served\n";
            }
            return true;
        }
        const std::vector<std::string> copies = damagedCopies();
        if (fromBackup == Load::Damaged || !copies.empty()) {
            std::string what = fromBackup == Load::Damaged ? "the backup " + backup + " cannot be read" : "there is no backup";
            for (const auto& c : copies) what += "; " + c + " is damaged";
            report += "no whole state to go on from (" + what +
                      "); not starting on the seed data while they are there: move them out of " +
                      std::filesystem::path(path).parent_path().string() + " to start again from the seed data\n";
            return false;
        }
        accounts.clear();
        printers.clear();
        seed();
        std::string error;
        if (!persist(error)) report += "the seed data cannot be kept as " + path + ": " + error + "\n";
        noteUnwritableFolder();
        return true;
    }

    // A state folder that cannot be written (a read-only mount, its permissions) is said at
    // start, not first at the change it refuses.
    void noteUnwritableFolder() {
        const std::filesystem::path path(config.stateFile);
        const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
        if (::access(folder.c_str(), W_OK) == 0) return;
        report += "the state folder " + folder + " cannot be written (" + std::strerror(errno) +
                  "): every change will be refused until it can be\n";
    }

    // ----- requests -----

    struct Reply {
        int httpStatus = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        std::shared_ptr<const std::string> kept;  // a kept reply, instead of the body
    };

    static Reply refuse(RecordedRequest& rec, Refusal r) {
        rec.errorCode = r.code;
        rec.message = r.message;
        return Reply{200, std::string("{\"ErrorCode\":") + std::to_string(r.code) + ",\"Message\":\"" + r.message + "\"}", {}, {}};
    }

    static Reply badRequest(RecordedRequest& rec, const std::string& problem) {
        rec.problem = problem;
        rec.errorCode = 400;
        rec.message = "server_bad_request";
        return Reply{400, "{\"ErrorCode\":400,\"Message\":\"server_bad_request\"}", {}, {}};
    }

    static Reply success(RecordedRequest& rec, const std::function<void(Writer&)>& members = {}) {
        rec.errorCode = 200;
        rapidjson::StringBuffer buffer;
        Writer w(buffer);
        w.StartObject();
        w.Key("ErrorCode");
        w.Int(200);
        if (members) members(w);
        w.EndObject();
        return Reply{200, buffer.GetString(), {}, {}};
    }

    // The service could not store what the request asked for: its fault, not the client's.
    static Reply storageFault(RecordedRequest& rec, const std::string& problem) {
        rec.problem = problem;
        rec.errorCode = 507;
        rec.message = "server_save_failed";
        return Reply{507, "{\"ErrorCode\":507,\"Message\":\"server_save_failed\"}", {}, {}};
    }

    // The service had no descriptor to spare (for a copy, a temporary file, a save): it is
    // busy, as the front is when it answers 503, and nothing was stored.
    static Reply busy(RecordedRequest& rec, const std::string& problem) {
        rec.problem = problem;
        return Reply{503, "", {}, {}};
    }

    // Runs a request that may change the state (it says so with `changed`); called holding
    // the service's lock. A change is answered as done only once it is on disk: when the
    // save fails, the state before it stays and the client is told, so that memory and
    // disk keep to what was answered. Changes are kept one after the other; while one is
    // written and synced, the lock is given up and logins and lists are answered from the
    // state last kept, which the change replaces once it is on disk.
    Reply change(RecordedRequest& rec, const std::function<Reply()>& apply) {
        std::unique_lock<std::mutex> saving;
        {
            Unlocked unlocked(mutex);  // saveMutex is always taken before the service's lock
            saving = std::unique_lock<std::mutex>(saveMutex);
        }
        std::vector<Printer> printersBefore = printers;
        const int nextJobBefore = nextJob;
        changed = false;
        Reply reply = apply();
        if (!changed) return reply;
        changed = false;
        // The changed state is held aside, only this change sees it; the state before is the
        // one served until the change is on disk.
        std::vector<Printer> printersAfter = std::move(printers);
        const int nextJobAfter = nextJob;
        const double clock = now();
        const std::map<std::string, Account> accountsNow = accounts;
        printers = std::move(printersBefore);
        nextJob = nextJobBefore;
        std::string error;
        const bool kept = persist(
            error, [&] { return serialise(true, clock, nextJobAfter, accountsNow, printersAfter); });
        ++generation;  // lists made meanwhile are of the state before
        if (!kept) {
            const std::string problem = "the state was not saved: " + error;
            return outOfDescriptors(saveErrno) ? busy(rec, problem) : storageFault(rec, problem);
        }
        // Meanwhile the clock may have moved jobs of the state before on; the next look at
        // the state moves those of this one on alike.
        printers = std::move(printersAfter);
        nextJob = nextJobAfter;
        return reply;
    }

    void endSession(std::map<std::string, Session>::iterator it) {
        auto& ids = accountSessions[it->second.user];
        ids.erase(std::remove(ids.begin(), ids.end(), it->first), ids.end());
        if (ids.empty()) accountSessions.erase(it->second.user);
        sessions.erase(it);
    }

    bool expired(const Session& session, double t) const { return t - session.lastUsed > kSessionIdleSeconds; }

    // The user of the request's session, which counts as used now; empty without one (or
    // with one that has ended).
    std::string sessionUser(const FrontRequest& req) {
        const auto it = sessions.find(cookieValue(req, "QVSID"));
        if (it == sessions.end()) return {};
        const double t = now();
        if (expired(it->second, t)) {
            endSession(it);
            return {};
        }
        it->second.lastUsed = std::max(it->second.lastUsed, t);
        it->second.useOrder = nextUse++;
        return it->second.user;
    }

    // A new session of the user: the account's ended ones go, and while it holds the most
    // it may, the one used longest ago.
    std::string openSession(const std::string& user) {
        const double t = now();
        std::vector<std::string> ids = accountSessions[user];
        for (const std::string& id : ids) {
            const auto it = sessions.find(id);
            if (it != sessions.end() && expired(it->second, t)) endSession(it);
        }
        while (accountSessions[user].size() >= kSessionsPerAccount) {
            const auto& held = accountSessions[user];
            auto oldest = sessions.find(held.front());
            for (const std::string& id : held) {
                const auto it = sessions.find(id);
                if (it->second.useOrder < oldest->second.useOrder) oldest = it;
            }
            endSession(oldest);
        }
        std::string sid = randomHex(16);
        sessions[sid] = Session{user, t, nextUse++};
        accountSessions[user].push_back(sid);
        return sid;
    }

    Reply login(const std::string& body, RecordedRequest& rec) {
        rapidjson::Document doc;
        const JsonParse parsed = parseJson(body, doc);
        if (parsed == JsonParse::TooDeep) return badRequest(rec, "body nested too deep");
        if (parsed != JsonParse::Ok || !checkMembers(doc, {{"UserID", 's'}, {"Password", 's'}}).empty()) {
            return refuse(rec, {401, "server_user_err3"});
        }
        const std::string user = doc["UserID"].GetString();
        const auto it = accounts.find(user);
        if (it == accounts.end()) return refuse(rec, {401, "server_user_err1"});
        if (passwordHash(it->second.salt, doc["Password"].GetString()) != it->second.hash) {
            return refuse(rec, {401, "server_user_err2"});
        }
        // Kept only for a login that succeeded; the password is never recorded.
        rec.body = "{\"UserID\":\"" + user + "\"}";
        const std::string sid = openSession(user);
        Reply reply = success(rec, [&](Writer& w) {
            w.Key("NickName");
            w.String(it->second.nickName.c_str());
        });
        reply.headers.emplace_back("Set-Cookie", "QVSID=" + sid + "; Path=/; HttpOnly; Secure");
        return reply;
    }

    Reply logout(const FrontRequest& req, const std::string& body, RecordedRequest& rec) {
        if (!body.empty()) return badRequest(rec, "logout carries a body");
        const auto it = sessions.find(cookieValue(req, "QVSID"));
        if (it == sessions.end() || expired(it->second, now())) {
            if (it != sessions.end()) endSession(it);
            return refuse(rec, {401, "server_user_err5"});
        }
        endSession(it);
        Reply reply = success(rec);
        reply.headers.emplace_back("Set-Cookie", "QVSID=; Max-Age=0; Path=/; HttpOnly; Secure");
        return reply;
    }

    // Parses the {"Cmd","Parameters"} envelope; on success fills cmd and params.
    static std::string parseEnvelope(rapidjson::Document& doc, const std::string& body, std::string& cmd) {
        const JsonParse parsed = parseJson(body, doc);
        if (parsed == JsonParse::TooDeep) return "body nested too deep";
        if (parsed != JsonParse::Ok) return "body is not JSON";
        std::string problem = checkMembers(doc, {{"Cmd", 's'}, {"Parameters", 'o'}});
        if (!problem.empty()) return "envelope: " + problem;
        cmd = doc["Cmd"].GetString();
        return {};
    }

    Reply printerCommand(const std::string& user, const std::string& cmd, const rapidjson::Value& params,
                         RecordedRequest& rec) {
        const double t = now();
        if (cmd == "GetPrinterList") {
            const std::string problem = checkMembers(params, {});
            if (!problem.empty()) return badRequest(rec, "Parameters: " + problem);
            return success(rec, [&](Writer& w) {
                w.Key("PrinterList");
                w.StartArray();
                for (const auto& p : printers) {
                    if (p.owner == user) writePrinter(w, p, t);
                }
                w.EndArray();
            });
        }
        if (cmd == "AddPrinter") {
            const std::string problem = checkMembers(params, {{"PrinterName", 's'}, {"RegistrationCode", 's'}});
            if (!problem.empty()) return badRequest(rec, "Parameters: " + problem);
            Printer* p = findPrinter(params["RegistrationCode"].GetString());
            if (!p) return refuse(rec, {404, "printer_add_err3"});
            if (!p->owner.empty() && p->owner != user) return refuse(rec, {403, "printer_add_err4"});
            p->owner = user;
            p->name = params["PrinterName"].GetString();
            changed = true;
            return success(rec);
        }
        return badRequest(rec, "unknown command \"" + cmd + "\"");
    }

    // The most a job's entry in a listing takes: its texts, escaped at worst, and the rest.
    static std::size_t listedBytes(const Printer& p) {
        std::size_t bytes = 1024;
        for (const Job* j : queue(p)) bytes += 6 * (j->id.size() + j->name.size() + j->status.size() + j->createTime.size()) + 256;
        return bytes;
    }

    Reply jobCommand(const FrontRequest& req, const std::string& user, const std::string& cmd,
                     const rapidjson::Value& params, RecordedRequest& rec) {
        const bool byList = cmd == "DelJob" || cmd == "SetSequence";
        const bool byId = cmd == "Pause" || cmd == "resume" || cmd == "Cancel";
        std::string problem;
        if (cmd == "GetJobList") {
            problem = checkMembers(params, {{"RegistrationCode", 's'}});
        } else if (byList) {
            problem = checkMembers(params, {{"RegistrationCode", 's'}, {"JobList", 'a'}});
        } else if (byId) {
            problem = checkMembers(params, {{"RegistrationCode", 's'}, {"JobID", 's'}});
        } else {
            return badRequest(rec, "unknown command \"" + cmd + "\"");
        }
        if (!problem.empty()) return badRequest(rec, "Parameters: " + problem);
        Printer* p = findPrinter(params["RegistrationCode"].GetString());
        if (!p || p->owner != user) return refuse(rec, {403, "job_err_printer"});
        const double t = now();
        auto jobList = [&](Writer& w) {
            w.Key("JobList");
            w.StartArray();
            for (const Job* j : queue(*p)) writeJob(w, *j);
            w.EndArray();
        };
        if (cmd == "GetJobList") {
            // A long list is answered only when the front has room to hold it until the
            // client takes it, and listed anew only when the state has changed: clients
            // that ask again and again (and never read) cost the others next to nothing.
            Listing& listed = listings[p->code];
            const bool current = listed.generation == generation;
            const std::size_t bytes = current ? listed.reply->size() + 1024 : listedBytes(*p);
            if (!req.reserveAnswer(bytes)) {
                rec.problem = "no room for an answer of " + std::to_string(bytes) + " bytes";
                rec.httpStatus = 503;
                return Reply{503, "", {}, {}};
            }
            if (!current) listed = {generation, std::make_shared<const std::string>(success(rec, jobList).body)};
            rec.errorCode = 200;
            return Reply{200, {}, {}, listed.reply};
        }

        if (byList) {
            const std::string id = params["JobList"][0].GetString();
            auto pending = std::find_if(p->pending.begin(), p->pending.end(), [&](const Job& j) { return j.id == id; });
            if (cmd == "SetSequence") {
                if (pending == p->pending.end()) return refuse(rec, {409, "job_err_state"});
                std::rotate(p->pending.begin(), pending, pending + 1);
                changed = true;
                return success(rec, jobList);
            }
            if (pending != p->pending.end()) {
                p->pending.erase(pending);
            } else {
                auto done = std::find_if(p->finished.begin(), p->finished.end(), [&](const Job& j) { return j.id == id; });
                if (done == p->finished.end()) return refuse(rec, {409, "job_err_state"});
                p->finished.erase(done);
            }
            changed = true;
            return success(rec);
        }

        if (p->offline) return refuse(rec, {503, "job_err_offline"});
        const std::string id = params["JobID"].GetString();
        Job* current = p->current ? &*p->current : nullptr;
        const bool isCurrent = current && current->id == id;
        if (cmd == "Pause") {
            if (!isCurrent || current->status != "printing") return refuse(rec, {409, "job_err_state"});
            current->status = "paused";
            current->pausedAt = t;
        } else if (cmd == "resume") {
            if (isCurrent && current->status == "paused") {
                current->pausedTotal += t - current->pausedAt;
                current->pausedAt = -1;
                current->status = "printing";
            } else if (!current && !p->pending.empty() && (id.empty() || p->pending.front().id == id)) {
                // A ready printer starts the head of its queue (the client sends the
                // ready printer's empty job id, or the id of the job it just sent).
                Job next = p->pending.front();
                p->pending.erase(p->pending.begin());
                startJob(*p, next, t);
            } else if (!current && !id.empty()) {
                auto it = std::find_if(p->pending.begin(), p->pending.end(), [&](const Job& j) { return j.id == id; });
                if (it == p->pending.end()) return refuse(rec, {409, "job_err_state"});
                Job next = *it;
                p->pending.erase(it);
                startJob(*p, next, t);
            } else {
                return refuse(rec, {409, "job_err_state"});
            }
        } else {  // Cancel
            if (current && (isCurrent || (id.empty() && current->id.empty()))) {
                finishCurrent(*p, "canceled");
            } else if (!current && !p->pending.empty() && (id.empty() || p->pending.front().id == id)) {
                Job head = p->pending.front();
                p->pending.erase(p->pending.begin());
                head.status = "canceled";
                p->finished.push_front(head);
                while (p->finished.size() > kFinishedKept) p->finished.pop_back();
            } else {
                return refuse(rec, {409, "job_err_state"});
            }
        }
        changed = true;
        return success(rec);
    }

    Reply envelopeRequest(const FrontRequest& req, const std::string& body, RecordedRequest& rec, bool printerPath) {
        const std::string user = sessionUser(req);
        rec.hadSession = !user.empty();
        if (rec.hadSession) rec.body = body;  // a client that never logged in has its body forgotten
        rapidjson::Document doc;
        const std::string problem = parseEnvelope(doc, body, rec.command);
        if (!problem.empty()) return badRequest(rec, problem);
        if (user.empty()) return refuse(rec, {401, "server_user_err5"});
        advance(now());
        if (rec.command == "GetPrinterList" || rec.command == "GetJobList") {  // nothing to keep aside
            return printerPath ? printerCommand(user, rec.command, doc["Parameters"], rec)
                               : jobCommand(req, user, rec.command, doc["Parameters"], rec);
        }
        return change(rec, [&] {
            return printerPath ? printerCommand(user, rec.command, doc["Parameters"], rec)
                               : jobCommand(req, user, rec.command, doc["Parameters"], rec);
        });
    }

    struct Upload {
        std::string cmd;
        std::string modelPath;
        std::size_t modelSize = 0;
        std::string thumb;
        std::string problem;
        std::string storage;  // what kept the package from being stored: the service's fault
        bool busy = false;    // ... and it was a shortage of descriptors, not of disk
        void keepFailed(int error) {
            storage = std::string("the package could not be kept: ") + std::strerror(error);
            busy = outOfDescriptors(error);
        }
    };

    Reply createJob(const std::string& user, Upload& up, RecordedRequest& rec) {
        if (!user.empty()) rec.body = up.cmd;
        if (up.busy) return busy(rec, up.storage);
        if (!up.storage.empty()) return storageFault(rec, up.storage);
        if (!up.problem.empty()) return badRequest(rec, up.problem);
        if (rec.parts.size() < 2 || rec.parts[0].name != "Cmd" || rec.parts[1].name != "ModelData") {
            return badRequest(rec, "parts must be \"Cmd\", \"ModelData\" and optionally \"Thumb\", in this order");
        }
        if (!rec.parts[0].fileName.empty()) return badRequest(rec, "\"Cmd\" must be a text field");
        if (rec.parts[1].contentType != "application/octet-stream") return badRequest(rec, "ModelData content type");
        if (rec.parts.size() == 3) {
            if (rec.parts[2].name != "Thumb" || rec.parts[2].contentType != "Image/bmp") {
                return badRequest(rec, "third part must be \"Thumb\" of type Image/bmp");
            }
            if (up.thumb.compare(0, 2, "BM") != 0) return badRequest(rec, "Thumb is not a bitmap");
        } else if (rec.parts.size() > 3) {
            return badRequest(rec, "too many parts");
        }
        rapidjson::Document doc;
        std::string problem = parseEnvelope(doc, up.cmd, rec.command);
        if (!problem.empty()) return badRequest(rec, "Cmd field " + problem);
        if (rec.command != "CreateJob") return badRequest(rec, "unknown command \"" + rec.command + "\"");
        const rapidjson::Value& params = doc["Parameters"];
        problem = checkMembers(params, {{"RegistrationCode", 's'}, {"GcodeName", 's'}, {"EstimateTime", 'n'},
                                        {"EstimateLengthRight", 'n'}, {"EstimateLengthLeft", 'i'},
                                        {"Compressed", 'b'}, {"FileSize", 'u'}});
        if (!problem.empty()) return badRequest(rec, "Parameters: " + problem);
        const std::string name = params["GcodeName"].GetString();
        if (name.size() < 4 || name.compare(name.size() - 3, 3, ".gx") != 0) {
            return badRequest(rec, "GcodeName must end in .gx");
        }
        if (!params["Compressed"].GetBool()) return badRequest(rec, "Compressed must be true");
        if (params["FileSize"].GetUint64() != up.modelSize) {
            return badRequest(rec, "FileSize " + std::to_string(params["FileSize"].GetUint64()) + " but " +
                                       std::to_string(up.modelSize) + " bytes received");
        }
        bool noDescriptor = false;
        problem = checkPackageZip(up.modelPath, noDescriptor);
        if (noDescriptor) return busy(rec, problem);
        if (!problem.empty()) return badRequest(rec, problem);
        if (user.empty()) return refuse(rec, {401, "server_user_err5"});
        advance(now());
        Printer* p = findPrinter(params["RegistrationCode"].GetString());
        if (!p || p->owner != user) return refuse(rec, {403, "job_err_printer"});
        Job job;
        if (nextJob >= kLargestJobNumber) return refuse(rec, {409, "job_err_state"});
        job.id = "J" + std::to_string(nextJob++);
        job.name = name;
        job.status = "pending";
        job.createTime = wallClockText();
        // Kept within what the listing and the state file hold (see kLargestEstimate).
        job.estimate = sane(params["EstimateTime"].GetDouble(), 0, kLargestEstimate);
        job.lengthRight = sane(params["EstimateLengthRight"].GetDouble(), 0, kLargestStoredNumber);
        job.lengthLeft = sane(params["EstimateLengthLeft"].GetDouble(), 0, kLargestStoredNumber);
        p->pending.push_back(job);
        changed = true;
        return success(rec, [&](Writer& w) {
            w.Key("JobID");
            w.String(job.id.c_str());
        });
    }

    // ----- faults and recording -----

    std::optional<FaultSpec> takeFault(const std::string& path) {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->path.empty() || it->path == path) {
                FaultSpec f = *it;
                if (--it->times <= 0) faults.erase(it);
                return f;
            }
        }
        return std::nullopt;
    }

    static std::size_t recordBytes(const RecordedRequest& r) {
        std::size_t n = sizeof r + r.method.size() + r.path.size() + r.command.size() + r.body.size() +
                        r.message.size() + r.problem.size();
        for (const auto& p : r.parts) n += sizeof p + p.name.size() + p.fileName.size() + p.contentType.size();
        return n;
    }

    void record(RecordedRequest rec) {
        if (!config.recordRequests) return;
        recordedBytes += recordBytes(rec);
        recorded.push_back(std::move(rec));
        while (recordedBytes > kRecordBytes) {
            recordedBytes -= recordBytes(recorded.front());
            recorded.pop_front();
        }
    }

    // Applies an injected fault; true when the fault replaced the answer.
    bool applyFault(const std::string& path, FrontAnswer& res, RecordedRequest& rec) {
        std::optional<FaultSpec> fault;
        {
            std::lock_guard<std::mutex> lock(mutex);
            fault = takeFault(path);
        }
        if (!fault) return false;
        if (fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(fault->delayMs, 10000)));
        if (fault->drop) {
            rec.problem = "injected: dropped";
            res.drop = true;
            return true;
        }
        if (fault->httpStatus == 0 && fault->rawBody.empty()) return false;  // a delay only
        res.status = fault->httpStatus ? fault->httpStatus : 200;
        res.setContent(fault->rawBody, "application/json");
        rec.httpStatus = res.status;
        rec.problem = "injected";
        return true;
    }

    void send(Reply reply, FrontAnswer& res, RecordedRequest& rec) {
        res.status = reply.httpStatus;
        res.headers = std::move(reply.headers);
        if (reply.kept) {
            res.contentType = "application/json";
            res.sharedBody = std::move(reply.kept);  // copied only into the bytes written
        } else if (!reply.body.empty()) {
            res.setContent(std::move(reply.body), "application/json");
        }
        rec.httpStatus = reply.httpStatus;
    }

    // A body over its route's limit was not read: refused, and the connection ends.
    void refuseBody(const FrontRequest& req, FrontAnswer& res, RecordedRequest& rec) {
        res.close = true;
        send(badRequest(rec, "body larger than " + std::to_string(req.bodyLimit) + " bytes"), res, rec);
    }

    // A JSON endpoint: its body (at most kJsonBodyLimit bytes, by its route's limit).
    void handle(const FrontRequest& req, FrontAnswer& res,
                const std::function<Reply(const std::string& body, RecordedRequest&)>& answer) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        if (req.bodyRefused) {
            refuseBody(req, res, rec);
        } else if (!req.bodyLost.empty()) {
            const std::string problem = "the request could not be held: " + req.bodyLost;
            send(outOfDescriptors(req.bodyLostError) ? busy(rec, problem) : storageFault(rec, problem), res, rec);
        } else if (!applyFault(req.path, res, rec)) {
            const std::string body = req.body();
            Reply reply;
            {
                std::lock_guard<std::mutex> lock(mutex);
                reply = answer(body, rec);
            }
            send(std::move(reply), res, rec);  // a long reply is copied without holding the others up
        }
        std::lock_guard<std::mutex> lock(mutex);
        record(std::move(rec));
    }

    // Every other path and method: 404 (recorded, so that a test sees a wrong address).
    void notFound(const FrontRequest& req, FrontAnswer& res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        rec.httpStatus = res.status = 404;
        rec.problem = "no such endpoint";
        std::lock_guard<std::mutex> lock(mutex);
        record(std::move(rec));
    }

    // One request answered without a connection (CloudService::answerOffline).
    std::pair<int, std::string> answerOffline(const std::string& path, const std::string& cookie,
                                              const std::string& body, const std::string& package,
                                              const std::string& thumb) {
        FrontRequest req;
        req.method = "POST";
        req.path = path;
        if (!cookie.empty()) req.fields.emplace_back("Cookie", cookie);
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = path;
        Reply reply{404, "", {}, {}};
        if (path == "/job/create4gcode") {
            Upload up;
            up.cmd = body.substr(0, kCmdFieldLimit);
            up.thumb = thumb.substr(0, kThumbLimit);
            up.modelSize = package.size();
            SpoolFile model(spoolDir());
            up.modelPath = model.path;
            bool kept = model.file && std::fwrite(package.data(), 1, package.size(), model.file) == package.size();
            int failure = kept ? 0 : model.file ? errno : model.openError;
            if (!model.closeFile() && kept) {
                kept = false;
                failure = errno;
            }
            if (!kept) up.keepFailed(failure);
            rec.parts.push_back({"Cmd", "", "", body.size()});
            rec.parts.push_back({"ModelData", "model.gx", "application/octet-stream", package.size()});
            if (!thumb.empty()) rec.parts.push_back({"Thumb", "thumb.bmp", "Image/bmp", thumb.size()});
            std::lock_guard<std::mutex> lock(mutex);
            const std::string user = sessionUser(req);
            rec.hadSession = !user.empty();
            reply = change(rec, [&] { return createJob(user, up, rec); });
        } else {
            std::lock_guard<std::mutex> lock(mutex);
            if (path == "/user/login") reply = login(body, rec);
            if (path == "/user/logout") reply = logout(req, body, rec);
            if (path == "/user/printer") reply = envelopeRequest(req, body, rec, true);
            if (path == "/job/command") reply = envelopeRequest(req, body, rec, false);
        }
        if (reply.kept) reply.body = *reply.kept;
        for (const auto& [name, value] : reply.headers) {
            if (name == "Set-Cookie") reply.body += "\n" + value;
        }
        return {reply.httpStatus, reply.body};
    }

    std::string spoolDir() const {
        std::error_code ec;
        return config.spoolDir.empty() ? std::filesystem::temp_directory_path(ec).string() : config.spoolDir;
    }

    // The package's own file, for the zip reader; removed however the request ends.
    struct SpoolFile {
        std::string path;
        std::FILE* file = nullptr;
        int openError = 0;  // errno of a copy that could not be made
        explicit SpoolFile(const std::string& dir) : path(dir + "/qvupload-XXXXXX") {
            const int fd = ::mkstemp(path.data());
            file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
            if (!file) openError = errno;
            if (fd >= 0 && !file) ::close(fd);
        }
        ~SpoolFile() {
            closeFile();
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
        SpoolFile(const SpoolFile&) = delete;
        SpoolFile& operator=(const SpoolFile&) = delete;
        // False when the file's last bytes could not be written.
        bool closeFile() {
            const bool ok = !file || std::fclose(file) == 0;
            file = nullptr;
            return ok;
        }
    };

    // The upload's limit: the largest package, thumbnail and command, and their framing.
    std::size_t uploadLimit() const { return config.modelDataLimit + kThumbLimit + kCmdFieldLimit + kUploadFraming; }

    void upload(const FrontRequest& req, FrontAnswer& res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        if (req.bodyRefused) {
            refuseBody(req, res, rec);
            std::lock_guard<std::mutex> lock(mutex);
            record(std::move(rec));
            return;
        }
        Upload up;
        SpoolFile model(spoolDir());
        up.modelPath = model.path;
        const std::string boundary = MultipartReader::boundaryOf(req.header("Content-Type"));
        if (boundary.empty()) {
            up.problem = "not a multipart/form-data request with a sound boundary";
        } else {
            RecordedRequest::Part* part = nullptr;
            MultipartReader reader(
                boundary,
                [&](const MultipartReader::Part& header) {
                    // No upload has more than three parts: a fourth ends the reading.
                    if (rec.parts.size() == 3) {
                        up.problem = "too many parts";
                        return false;
                    }
                    for (const auto& p : rec.parts) {
                        if (p.name == header.name) up.problem = "part \"" + header.name + "\" sent twice";
                    }
                    rec.parts.push_back({header.name, header.fileName, header.contentType, 0});
                    part = &rec.parts.back();
                    return true;
                },
                [&](const char* data, std::size_t n) {
                    if (part->name == "ModelData" && part->size + n > config.modelDataLimit) {
                        up.problem = "ModelData larger than " + std::to_string(config.modelDataLimit) + " bytes";
                        return false;
                    }
                    part->size += n;
                    if (part->name == "Cmd" && up.cmd.size() + n <= kCmdFieldLimit) up.cmd.append(data, n);
                    if (part->name == "ModelData" && up.storage.empty() &&
                        (!model.file || std::fwrite(data, 1, n, model.file) != n)) {
                        up.keepFailed(model.file ? errno : model.openError);
                    }
                    if (part->name == "Thumb" && up.thumb.size() + n <= kThumbLimit) up.thumb.append(data, n);
                    return true;
                });
            const bool read = req.readBody([&](const char* data, std::size_t n) { return reader.feed(data, n); });
            if (up.problem.empty() && (!read || !reader.complete())) {
                up.problem = "multipart body: " + (reader.problem().empty() ? std::string("cut short") : reader.problem());
            }
        }
        if (!model.closeFile() && up.storage.empty()) up.keepFailed(errno);
        if (!req.bodyLost.empty()) {
            up.storage = "the upload could not be held: " + req.bodyLost;
            up.busy = outOfDescriptors(req.bodyLostError);
        }
        for (const auto& p : rec.parts) {
            if (p.name == "ModelData") up.modelSize = p.size;
        }
        if (!applyFault(req.path, res, rec)) {
            std::lock_guard<std::mutex> lock(mutex);
            const std::string user = sessionUser(req);
            rec.hadSession = !user.empty();
            send(change(rec, [&] { return createJob(user, up, rec); }), res, rec);
        }
        std::lock_guard<std::mutex> lock(mutex);
        record(std::move(rec));
    }
};

CloudService::CloudService(CloudServiceConfig config) : _impl(std::make_unique<Impl>()) {
    _impl->config = std::move(config);
}

CloudService::~CloudService() { stop(); }

bool CloudService::start() {
    Impl& s = *_impl;
    if (s.server) return true;
    {
        std::scoped_lock lock(s.saveMutex, s.mutex);
        // Only in a folder of its own: the system's temp folder may hold another's uploads.
        if (!s.config.spoolDir.empty()) {
            if (const int removed = removeUploadLeftovers(s.config.spoolDir)) {
                s.report += "removed " + std::to_string(removed) + " upload copies left in " + s.config.spoolDir +
                            " by a service that was stopped in the middle of uploads\n";
            }
        }
        if (!s.loadAtStart()) return false;
        s.clockStart = std::chrono::steady_clock::now();
    }
    // The front reads every request whole before a worker takes it (tools/guarded_server.h):
    // the JSON endpoints take bodies up to kJsonBodyLimit, the upload its largest package
    // and parts, into a temporary file in the spool folder.
    GuardLimits limits;
    limits.workers = s.config.threads;
    limits.loops = 4;
    limits.headDeadline = std::chrono::milliseconds(s.config.headDeadlineMs);
    limits.defaultBodyBytes = kJsonBodyLimit;
    limits.spoolDir = s.config.spoolDir;
    limits.maxSpoolBytes = std::max(limits.maxSpoolBytes, kLargestUploadsAtOnce * s.uploadLimit());
    auto server = std::make_unique<GuardedServer>(s.config.certFile, s.config.keyFile, limits);
    if (!server->valid()) return false;
    Impl* impl = &s;
    server->route("POST", "/user/login", [impl](const FrontRequest& req, FrontAnswer& res) {
        impl->handle(req, res, [&](const std::string& body, RecordedRequest& rec) { return impl->login(body, rec); });
    });
    server->route("POST", "/user/logout", [impl](const FrontRequest& req, FrontAnswer& res) {
        impl->handle(req, res, [&](const std::string& body, RecordedRequest& rec) { return impl->logout(req, body, rec); });
    });
    server->route("POST", "/user/printer", [impl](const FrontRequest& req, FrontAnswer& res) {
        impl->handle(req, res, [&](const std::string& body, RecordedRequest& rec) {
            return impl->envelopeRequest(req, body, rec, true);
        });
    });
    server->route("POST", "/job/command", [impl](const FrontRequest& req, FrontAnswer& res) {
        impl->handle(req, res, [&](const std::string& body, RecordedRequest& rec) {
            return impl->envelopeRequest(req, body, rec, false);
        });
    });
    server->route(
        "POST", "/job/create4gcode", [impl](const FrontRequest& req, FrontAnswer& res) { impl->upload(req, res); },
        s.uploadLimit());
    server->fallback([impl](const FrontRequest& req, FrontAnswer& res) { impl->notFound(req, res); });
    s.boundPort = server->startServing(s.config.host, s.config.port);
    if (s.boundPort <= 0) return false;
    s.server = std::move(server);
    return true;
}

void CloudService::stop() {
    Impl& s = *_impl;
    if (!s.server) return;
    s.server->stopServing();
    s.server.reset();
    std::scoped_lock lock(s.saveMutex, s.mutex);
    s.save();
    s.saveTrouble.flush();
    s.backupTrouble.flush();
}

int CloudService::port() const { return _impl->boundPort; }

bool CloudService::foundWholeState() const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    return _impl->whole;
}

std::string CloudService::stateReport() const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    return _impl->report;
}
std::string CloudService::address() const { return "https://127.0.0.1:" + std::to_string(_impl->boundPort); }

void CloudService::loadState() {
    std::scoped_lock lock(_impl->saveMutex, _impl->mutex);
    _impl->loadAtStart();
}

void CloudService::saveState() {
    std::scoped_lock lock(_impl->saveMutex, _impl->mutex);
    _impl->save();
}

std::pair<int, std::string> CloudService::answerOffline(const std::string& path, const std::string& cookie,
                                                        const std::string& body, const std::string& package,
                                                        const std::string& thumb) {
    return _impl->answerOffline(path, cookie, body, package, thumb);
}

void CloudService::advanceClock(double seconds) {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->clockOffset += seconds;
}

void CloudService::injectFault(const FaultSpec& fault) {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->faults.push_back(fault);
}

void CloudService::injectSaveFault(SaveFault step, int times) {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    for (int i = 0; i < times; ++i) _impl->saveFaults.push_back(step);
}

bool CloudService::failCurrentJob(const std::string& registrationCode, int jobErrorCode) {
    std::scoped_lock lock(_impl->saveMutex, _impl->mutex);
    _impl->advance(_impl->now());
    Printer* p = _impl->findPrinter(registrationCode);
    if (!p || !p->current) return false;
    _impl->finishCurrent(*p, "error");
    p->jobErrorCode = jobErrorCode;
    _impl->save();
    return true;
}

std::string CloudService::cannedBody(CannedBody kind) {
    const std::string printerHead =
        "{\"ErrorCode\":200,\"PrinterList\":[{\"RegistrationCode\":\"QV0001\",\"PrinterName\":\"Front\","
        "\"PrinterType\":\"QUORVEL1\",\"PrinterStatus\":\"busy\",\"JobID\":\"J1\",\"JobStatus\":\"printing\",";
    switch (kind) {
        case CannedBody::ErrorCodeAsString: return "{\"ErrorCode\":\"200\"}";
        case CannedBody::ErrorCodeMissing: return "{\"Message\":\"server_failed\"}";
        case CannedBody::NotJson: return "<html>Bad gateway</html>";
        case CannedBody::EmptyArray: return "[]";
        case CannedBody::PrinterListMissing: return "{\"ErrorCode\":200}";
        case CannedBody::PrinterListNotArray: return "{\"ErrorCode\":200,\"PrinterList\":{}}";
        case CannedBody::ShortCurTemps:
            return printerHead + "\"Measure\":\"230x150x140\",\"CurTemps\":[1],\"TargetTemps\":[210,210]}]}";
        case CannedBody::MeasureNotNumbers:
            return printerHead + "\"Measure\":\"abc\",\"CurTemps\":[25,25],\"TargetTemps\":[0,0]}]}";
        case CannedBody::BadUtf8Names:
            return "{\"ErrorCode\":200,\"JobList\":[{\"JobID\":\"J9\",\"ModelName\":\"bad\xC3(\",\"JobStatus\":"
                   "\"pending\",\"GcodeName\":\"\xFF\xFEname.gx\",\"EstimateTime\":1}]}";
    }
    return {};
}

std::vector<RecordedRequest> CloudService::requests() const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    return {_impl->recorded.begin(), _impl->recorded.end()};
}

void CloudService::clearRequests() {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->recorded.clear();
    _impl->recordedBytes = 0;
}

std::string CloudService::stateJson() const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->advance(_impl->now());
    return _impl->serialise(false);
}

int CloudService::jobCount() const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    int n = 0;
    for (const auto& p : _impl->printers) n += static_cast<int>((p.current ? 1 : 0) + p.pending.size() + p.finished.size());
    return n;
}

bool generateLoopbackCertificate(const std::string& dir, std::string* errorText) {
    ChildProcess openssl;
    const std::vector<std::string> args = {
        "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem", "-days", "30", "-subj", "/CN=127.0.0.1",
        "-addext", "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE"};
    if (!openssl.start("/usr/bin/openssl", args)) {
        if (errorText) *errorText = "cannot start /usr/bin/openssl";
        return false;
    }
    std::string output;
    while (openssl.read(output, 1)) {
    }
    openssl.waitForExit(20000);
    if (openssl.exitCode() != 0) {
        if (errorText) *errorText = output;
        return false;
    }
    ::chmod((dir + "/key.pem").c_str(), 0600);
    return true;
}

}  // namespace qv::tools
