#include "tools/state_store.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::tools {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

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
    // Numbers come as their text and are read here, correctly rounded, as the parser's own
    // reading types them (int, unsigned, 64-bit, else double): a double written to its last
    // digit reads back as the same double, not as one next to it.
    bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
        const std::string text(str, length);
        const char* const end = text.data() + text.size();
        if (text.find_first_of(".eE") == std::string::npos) {
            if (text[0] == '-') {
                std::int64_t i = 0;
                if (std::from_chars(text.data(), end, i).ec == std::errc()) {
                    return i >= std::numeric_limits<int>::min() ? _doc.Int(static_cast<int>(i)) : _doc.Int64(i);
                }
            } else {
                std::uint64_t u = 0;
                if (std::from_chars(text.data(), end, u).ec == std::errc()) {
                    return u <= std::numeric_limits<unsigned>::max() ? _doc.Uint(static_cast<unsigned>(u))
                                                                      : _doc.Uint64(u);
                }
            }
        }
        double d = 0;
        const auto [stop, error] = std::from_chars(text.data(), end, d);
        if (error == std::errc::result_out_of_range) {
            d = std::strtod(text.c_str(), nullptr);  // the numeric locale is "C" throughout
            if (std::isinf(d)) return false;  // too large for a double
        } else if (error != std::errc() || stop != end) {
            return false;
        }
        return _doc.Double(d);
    }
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

}  // namespace

JsonParse parseJson(const std::string& text, rapidjson::Document& doc) {
    JsonParse result = JsonParse::NotJson;
    auto generator = [&](rapidjson::Document& target) {
        DepthLimit handler(target);
        rapidjson::MemoryStream stream(text.data(), text.size());
        rapidjson::Reader reader;
        constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
        const bool ok = !reader.Parse<flags>(stream, handler).IsError();
        result = ok ? JsonParse::Ok : (handler.tooDeep ? JsonParse::TooDeep : JsonParse::NotJson);
        return ok;
    };
    doc.Populate(generator);
    if (result != JsonParse::Ok) doc.SetNull();
    return result;
}

namespace {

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

}  // namespace

int removeUploadLeftovers(const std::string& dir, int& kept, std::string& why) {
    kept = 0;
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
        if (::unlinkat(fd, entry->d_name, 0) == 0) {
            ++removed;
        } else {
            ++kept;
            why = std::strerror(errno);
        }
    }
    ::closedir(folder);  // closes fd as well
    return removed;
}

namespace {

// Whether the standard error takes a line now.
bool stderrTakesALine() {
    pollfd out{2, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

}  // namespace

void tell(const std::string& line) {
    if (stderrTakesALine()) std::fprintf(stderr, "qvcloud: %s\n", line.c_str());
}

namespace {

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

void RepeatedTrouble::happened(const std::string& detail) {
    const auto at = std::chrono::steady_clock::now();
    if (_unsaid == 0) _since = at;
    ++_unsaid;
    _last = detail;
    if (!_said || at - _lastLine >= std::chrono::seconds(1)) say(at);
}

void RepeatedTrouble::say(std::chrono::steady_clock::time_point at) {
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

Printer makePrinter(const std::string& code, const std::string& name, const std::string& type,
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

namespace {

void writeStoredJob(Writer& w, const Job& j) {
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

}  // namespace

std::string serialiseState(const KeptState& state, double clock, bool withSecrets) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("Clock"); w.Double(clock);
    w.Key("NextJob"); w.Int(state.nextJob);
    w.Key("Accounts"); w.StartArray();
    for (const auto& [id, a] : *state.accounts) {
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
    for (const auto& kept : state.printers) {
        const Printer& p = *kept;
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

namespace {
bool readsBack(const std::string& text, std::string& error);
}  // namespace

// Moves a damaged state file aside, under a name of its own; false, with the reason,
// when it could not be moved.
bool StateStore::moveDamagedAside(std::string& kept, std::string& error) {
    kept = damagedName(_path);
    if (::rename(_path.c_str(), kept.c_str()) == 0) return true;
    error = "the damaged state file " + _path + " cannot be moved aside: " + std::strerror(errno);
    return false;
}

bool StateStore::persist(std::string& error, const std::function<std::string()>& text, std::mutex* unlock) {
    std::optional<SaveFault> fault;
    if (!_faults.empty()) {
        fault = _faults.front();
        _faults.pop_front();
    }
    if (_path.empty()) return true;
    if (!_whole) {  // nothing is written over what start found and could not go on from
        _saveErrno = 0;
        error = "there is no whole state to go on from";
        return false;
    }
    const bool moveDamaged = _damagedInPlace, keepBackup = !_recovered;
    bool ok = true;
    std::string movedTo, backupError;
    {
        std::optional<Unlocked> unlocked;
        if (unlock) unlocked.emplace(*unlock);
        const std::string bytes = text();
        int failure = 0;  // as the failed step left errno, before anything is said
        if (!readsBack(bytes, error)) {
            ok = false;
        } else if (moveDamaged && !moveDamagedAside(movedTo, error)) {
            ok = false;
            failure = errno;
            movedTo.clear();
        } else if (!writeStateFile(_path, bytes, error, fault, keepBackup, backupError)) {
            ok = false;
            failure = errno;
        }
        _saveErrno = failure;
    }
    if (!movedTo.empty()) {
        _damagedInPlace = false;
        if (_loaded) tell("the damaged state file is now kept as " + movedTo);
    }
    if (!backupError.empty()) {
        if (_loaded) {
            _backupTrouble.happened(backupError);
        } else {
            _report += "the backup does not follow the state: " + backupError + "\n";
        }
    }
    if (!ok) {
        if (!_loaded) return false;  // the report says it
        if (_recovered) error += " (the state recovered at start is not yet kept as " + _path + ")";
        _saveTrouble.happened(error);
        return false;
    }
    _saveTrouble.flush();
    _backupTrouble.flush();
    if (_recovered) {
        _recovered = false;
        if (_loaded) tell("the state recovered at start is now kept as " + _path);
    }
    return true;
}

namespace {

std::string str(const rapidjson::Value& o, const char* key) {
    return o.IsObject() && o.HasMember(key) && o[key].IsString() ? o[key].GetString() : "";
}
// Numbers of the state file are clamped to what a clock, an estimate or a job number
// can sensibly be, so that no sum or conversion of them leaves its range.
double num(const rapidjson::Value& o, const char* key) {
    const double v = o.IsObject() && o.HasMember(key) && o[key].IsNumber() ? o[key].GetDouble() : 0.0;
    return std::clamp(v, -kLargestStoredNumber, kLargestStoredNumber);
}

// Whether a state file's text, parsed into doc, holds a state.
bool holdsState(const std::string& text, rapidjson::Document& doc) {
    return parseJson(text, doc) == JsonParse::Ok && doc.IsObject() && doc.HasMember("Accounts") &&
           doc["Accounts"].IsArray() && doc.HasMember("Printers") && doc["Printers"].IsArray();
}

// The state a document that holds one (holdsState) holds.
void readState(const rapidjson::Document& doc, KeptState& state) {
    KeptState read;
    Accounts accounts;
    read.clock = num(doc, "Clock");
    read.nextJob = static_cast<int>(std::clamp(num(doc, "NextJob"), 0.0, double(kLargestJobNumber)));
    for (const auto& a : doc["Accounts"].GetArray()) {
        Account account{str(a, "UserID"), str(a, "NickName"), str(a, "Salt"), str(a, "Hash")};
        accounts[account.userId] = account;
    }
    read.accounts = std::make_shared<const Accounts>(std::move(accounts));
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
        read.printers.push_back(std::make_shared<const Printer>(std::move(p)));
    }
    state = std::move(read);
}

// The state a state file's text holds; false (and the state as it was) when it holds none.
bool parseState(const std::string& text, KeptState& state) {
    rapidjson::Document doc;
    if (!holdsState(text, doc)) return false;
    readState(doc, state);
    return true;
}

// Whether a state's text reads back as the very state it was written from, so that what is
// put in place is what a start finds: a value the writer could not write (a clock that is
// not finite leaves nothing where a number belongs) or that reading would change (a number
// beyond what the reader takes) fails it.
bool readsBack(const std::string& text, std::string& error) {
    KeptState read;
    if (!parseState(text, read)) {
        error = "the state's text would not read back as a state";
        return false;
    }
    if (serialiseState(read, read.clock, true) != text) {
        error = "the state's text would read back as another state";
        return false;
    }
    return true;
}

}  // namespace

bool layAfresh(KeptState& state, const std::function<void()>& between) {
    rapidjson::Document doc;
    {
        const std::string text = serialiseState(state, state.clock, true);
        if (!holdsState(text, doc)) return false;
    }
    state.accounts.reset();
    decltype(state.printers)().swap(state.printers);
    between();
    readState(doc, state);
    return true;
}

// Reads a state file; Damaged leaves the state as it was.
StateStore::Load StateStore::load(const std::string& path, KeptState& state) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::filesystem::exists(path) ? Load::Damaged : Load::Missing;
    std::stringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return Load::Damaged;
    return parseState(text.str(), state) ? Load::Loaded : Load::Damaged;
}

// The kept damaged copies of the state file (state.json.damaged-<UTC time>).
std::vector<std::string> StateStore::damagedCopies() const {
    std::vector<std::string> out;
    const std::filesystem::path path(_path);
    const std::string prefix = path.filename().string() + ".damaged-";
    std::error_code ec;
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0) out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool StateStore::loadAtStart(KeptState& state, const std::function<KeptState()>& seed,
                             const std::function<std::string()>& text) {
    _whole = chooseState(state, seed, text);
    _loaded = true;
    return _whole;
}

bool StateStore::chooseState(KeptState& state, const std::function<KeptState()>& seed,
                             const std::function<std::string()>& text) {
    const std::string& path = _path;
    if (path.empty()) {
        state = seed();
        return true;
    }
    const Load fromFile = load(path, state);
    const std::string backup = path + ".bak";
    if (fromFile == Load::Loaded) {
        KeptState older;
        if (load(backup, older) == Load::Damaged) {
            _report += "the backup " + backup + " cannot be read; the next change replaces it with the state before it\n";
        }
        noteUnwritableFolder();
        return true;
    }
    if (fromFile == Load::Damaged) {
        std::string kept, error;
        _damagedInPlace = !moveDamagedAside(kept, error);
        _report += "the state file " + path + " cannot be read; " +
                  (_damagedInPlace ? "it could not be moved aside (" + error + ")" : "it is kept as " + kept) + "\n";
    } else if (std::filesystem::exists(backup) || !damagedCopies().empty()) {
        _report += "the state file " + path + " is missing\n";
    }
    const Load fromBackup = load(backup, state);
    if (fromBackup == Load::Loaded) {
        _recovered = true;
        _report += "continuing from the backup " + backup + " (the state before the last change)\n";
        std::string error;
        if (persist(error, text, nullptr)) {
            _report += "it is kept as " + path + " again\n";
        } else {
            _report += "it cannot be kept as " + path + " yet: " + error +
                      "; changes are refused until it can be, reads are served\n";
        }
        return true;
    }
    // The seed data only where no file of a state is there at all: whatever is there and
    // cannot be gone on from stops the start, named, instead of being hidden by the seed
    // data and later replaced by it.
    std::vector<std::string> found;
    if (fromBackup == Load::Damaged) found.push_back("the backup " + backup + " cannot be read");
    if (std::filesystem::exists(path)) found.push_back("the state file " + path + " cannot be read and stays where it is");
    for (const auto& c : damagedCopies()) found.push_back(c + " is damaged");
    if (!found.empty()) {
        std::string what = fromBackup == Load::Missing ? "there is no backup" : "";
        for (const auto& f : found) what += (what.empty() ? "" : "; ") + f;
        _report += "no whole state to go on from (" + what +
                  "); not starting on the seed data while they are there: move them out of " +
                  std::filesystem::path(path).parent_path().string() + " to start again from the seed data\n";
        return false;
    }
    state = seed();
    std::string error;
    if (!persist(error, text, nullptr)) _report += "the seed data cannot be kept as " + path + ": " + error + "\n";
    noteUnwritableFolder();
    return true;
}

// A state folder that cannot be written (a read-only mount, its permissions) is said at
// start, not first at the change it refuses.
void StateStore::noteUnwritableFolder() {
    const std::filesystem::path path(_path);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    if (::access(folder.c_str(), W_OK) == 0) return;
    _report += "the state folder " + folder + " cannot be written (" + std::strerror(errno) +
              "): every change will be refused until it can be\n";
}

}  // namespace qv::tools
