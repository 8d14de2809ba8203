#include "tools/cloud_service.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <dirent.h>
#include <malloc.h>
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
#include "tools/state_store.h"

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
// A file could not be opened for want of descriptors (the process's or the system's), not
// of disk: the service is busy, and says so as its front does, with a 503.
bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// A double as an int, clamped to what an int holds (a cast of a value out of its range is
// undefined).
int toInt(double v) {
    return static_cast<int>(sane(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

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

}  // namespace

struct CloudService::Impl {
    CloudServiceConfig config;
    std::unique_ptr<GuardedServer> server;
    int boundPort = 0;

    // Taken before the lock below by whoever writes the state file, so that one write
    // follows another, never both at once.
    std::mutex saveMutex;
    std::unique_ptr<StateStore> store;  // made with the configuration
    mutable std::mutex mutex;  // guards everything below
    KeptState state;  // its clock: the service's clock at clockStart
    struct Session {
        std::string user;
        double lastUsed = 0;      // simulated second of its last request
        std::uint64_t useOrder = 0;  // larger: used more recently
    };
    std::map<std::string, Session> sessions;  // by session id
    std::map<std::string, std::vector<std::string>> accountSessions;  // user id -> session ids
    std::uint64_t nextUse = 1;
    std::chrono::steady_clock::time_point clockStart = std::chrono::steady_clock::now();
    std::deque<FaultSpec> faults;
    // What a change edits, held aside until the change is on disk: a copy of the one
    // printer it changes, and the number of the next job after it.
    struct Draft {
        std::size_t index = 0;  // of the printer in the kept state
        std::optional<Printer> printer;  // none: the change changed nothing
        int nextJob = 0;
    };
    Draft* draft = nullptr;  // the running change's, while it runs
    std::uint64_t printersCopied = 0;  // copies of kept printers made for changes and the clock
    std::deque<RecordedRequest> recorded;
    std::size_t recordedBytes = 0;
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
    std::uint64_t relaidAt = 0;  // the generation of the state last laid afresh
    std::uint64_t quietAt = 0;   // the generation at the last quiet moment
    std::uint64_t timesLaidAfresh = 0;
    std::uint64_t sessionsOpened = 0, sessionsRelaid = 0;

    // Lays the kept state afresh as a start lays what it reads (layAfresh), once the state
    // stayed the same from one quiet moment of the front to the next, and lets go of the
    // lists made of it (a fresh service keeps none). Each change's printer is made by a worker
    // between the short-lived blocks of its request; after many, the blocks that stay are
    // spread over pages all over the heaps, which no trim can give back. Not while a change
    // is being saved (it holds a state aside): the next quiet moment tries again. The
    // sessions, a few per account, are copied afresh. True when anything was laid afresh:
    // what it let go of is then to go back to the system.
    bool relay() {
        std::unique_lock<std::mutex> saving(saveMutex, std::try_to_lock);
        if (!saving.owns_lock()) return false;
        std::lock_guard<std::mutex> lock(mutex);
        bool laid = false;
        if (sessionsOpened != sessionsRelaid) {
            auto freshSessions = sessions;
            auto freshAccountSessions = accountSessions;
            sessions.swap(freshSessions);
            accountSessions.swap(freshAccountSessions);
            sessionsRelaid = sessionsOpened;
            laid = true;
        }
        if (generation == relaidAt) return laid;
        // Not while changes go on (a quiet moment of the front between them).
        if (generation != quietAt) {
            quietAt = generation;
            return laid;
        }
        decltype(listings)().swap(listings);
        // What the state let go of is made whole free space before the state is laid anew in it.
        if (!layAfresh(state, [] { ::malloc_trim(0); })) return laid;
        relaidAt = generation;
        ++timesLaidAfresh;
        return true;
    }

    double now() const {
        const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart).count();
        // Kept within what the state file holds, whatever the factor and however long the
        // service runs: a clock that is not finite could not be written.
        return sane(state.clock + config.clockFactor * real, -kLargestStoredNumber, kLargestStoredNumber);
    }

    const Printer* findPrinter(const std::string& code) const {
        for (const auto& p : state.printers) {
            if (p->code == code) return p.get();
        }
        return nullptr;
    }

    std::size_t indexOf(const Printer& p) const {
        std::size_t i = 0;
        while (state.printers[i].get() != &p) ++i;
        return i;
    }

    // Changes a kept printer at once (the clock moving its job on, a test's control): a
    // changed copy takes its place, as the one before may be held by a state being written.
    template <class Change>
    void replace(std::size_t index, const Change& change) {
        Printer copy = *state.printers[index];
        ++printersCopied;
        change(copy);
        state.printers[index] = std::make_shared<const Printer>(std::move(copy));
    }

    // The printer a change edits: a copy of its own, kept in place of the printer only once
    // the change is on disk. A change edits one printer at most; its checks come first, so
    // that a change refused copies nothing.
    Printer& edit(const Printer& p) {
        if (!draft->printer) {
            draft->index = indexOf(p);
            draft->printer.emplace(p);
            ++printersCopied;
        }
        return *draft->printer;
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
        for (std::size_t i = 0; i < state.printers.size(); ++i) {
            const Printer& p = *state.printers[i];
            if (!p.current) continue;
            const Job& job = *p.current;
            const bool downloaded = job.status == "downloading" && t >= job.started + kDownloadSeconds;
            const bool printed =
                (downloaded || job.status == "printing") && printElapsed(job, t) >= job.estimate * 60.0;
            if (!downloaded && !printed) continue;
            replace(i, [&](Printer& moved) {
                if (downloaded) {
                    moved.current->status = "printing";
                    ++generation;
                }
                if (printed) finishCurrent(moved, "completed");
            });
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

    static Account account(const std::string& id, const std::string& password, const std::string& nick) {
        Account a{id, nick, randomHex(8), {}};
        a.hash = passwordHash(a.salt, password);
        return a;
    }

    static KeptState seed() {
        Accounts accounts;
        for (const Account& a : {account("ann@shop.test", "secret12", "Ann"), account("13800000000", "secret34", "Bo")}) {
            accounts[a.userId] = a;
        }
        std::vector<Printer> printers;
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
        KeptState seeded;
        seeded.accounts = std::make_shared<const Accounts>(std::move(accounts));
        for (Printer& p : printers) seeded.printers.push_back(std::make_shared<const Printer>(std::move(p)));
        return seeded;
    }

    std::string serialise(bool withSecrets) const {
        return serialiseState(state, now(), withSecrets);
    }

    // Writes the state file (see StateStore::persist); textAside: the text of a state the
    // caller holds aside, made and written with the service's lock given up.
    bool persist(std::string& error, const std::function<std::string()>& textAside = {}) {
        ++generation;
        if (textAside) return store->persist(error, textAside, &mutex);
        return store->persist(error, [this] { return serialise(true); }, nullptr);
    }

    // The state written outside any request (at start, at the stop, by a test's control).
    void save() {
        std::string error;
        persist(error);
    }

    bool loadAtStart() {
        return store->loadAtStart(state, seed, [this] { return serialise(true); });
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

    // Runs a request that may change the state (it edits a printer with `edit`); called holding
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
        Draft edited{0, std::nullopt, state.nextJob};
        draft = &edited;
        Reply reply = apply();
        draft = nullptr;
        if (!edited.printer) return reply;  // refused, or nothing to change: nothing was copied
        // The changed state is held aside, only this change sees it; the state before is the
        // one served until the change is on disk. It shares every printer but the one changed.
        const auto printer = std::make_shared<const Printer>(std::move(*edited.printer));
        KeptState after = state;
        after.printers[edited.index] = printer;
        after.nextJob = edited.nextJob;
        const double clock = now();
        std::string error;
        const bool kept = persist(error, [&] { return serialiseState(after, clock, true); });
        ++generation;  // lists made meanwhile are of the state before
        if (!kept) {
            const std::string problem = "the state was not saved: " + error;
            return outOfDescriptors(store->saveErrno()) ? busy(rec, problem) : storageFault(rec, problem);
        }
        // Meanwhile the clock may have moved a job of the printer on in the state before;
        // the next look at the state moves it on alike.
        state.printers[edited.index] = printer;
        state.nextJob = edited.nextJob;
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
        ++sessionsOpened;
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
        const auto it = state.accounts->find(user);
        if (it == state.accounts->end()) return refuse(rec, {401, "server_user_err1"});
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
                for (const auto& p : state.printers) {
                    if (p->owner == user) writePrinter(w, *p, t);
                }
                w.EndArray();
            });
        }
        if (cmd == "AddPrinter") {
            const std::string problem = checkMembers(params, {{"PrinterName", 's'}, {"RegistrationCode", 's'}});
            if (!problem.empty()) return badRequest(rec, "Parameters: " + problem);
            const Printer* p = findPrinter(params["RegistrationCode"].GetString());
            if (!p) return refuse(rec, {404, "printer_add_err3"});
            if (!p->owner.empty() && p->owner != user) return refuse(rec, {403, "printer_add_err4"});
            Printer& added = edit(*p);
            added.owner = user;
            added.name = params["PrinterName"].GetString();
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
        const Printer* p = findPrinter(params["RegistrationCode"].GetString());
        if (!p || p->owner != user) return refuse(rec, {403, "job_err_printer"});
        const double t = now();
        // Every command is checked on the printer as kept; only one that passes its checks
        // edits a copy of it (edit).
        auto jobList = [](const Printer& of) {
            return [&of](Writer& w) {
                w.Key("JobList");
                w.StartArray();
                for (const Job* j : queue(of)) writeJob(w, *j);
                w.EndArray();
            };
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
            if (!current) listed = {generation, std::make_shared<const std::string>(success(rec, jobList(*p)).body)};
            rec.errorCode = 200;
            return Reply{200, {}, {}, listed.reply};
        }

        auto byIdIn = [](const auto& jobs, const std::string& id) {
            return std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.id == id; }) - jobs.begin();
        };
        if (byList) {
            const std::string id = params["JobList"][0].GetString();
            const auto pending = byIdIn(p->pending, id);
            const bool isPending = pending < static_cast<std::ptrdiff_t>(p->pending.size());
            if (cmd == "SetSequence") {
                if (!isPending) return refuse(rec, {409, "job_err_state"});
                Printer& e = edit(*p);
                std::rotate(e.pending.begin(), e.pending.begin() + pending, e.pending.begin() + pending + 1);
                return success(rec, jobList(e));
            }
            if (isPending) {
                Printer& e = edit(*p);
                e.pending.erase(e.pending.begin() + pending);
            } else {
                const auto done = byIdIn(p->finished, id);
                if (done == static_cast<std::ptrdiff_t>(p->finished.size())) return refuse(rec, {409, "job_err_state"});
                Printer& e = edit(*p);
                e.finished.erase(e.finished.begin() + done);
            }
            return success(rec);
        }

        if (p->offline) return refuse(rec, {503, "job_err_offline"});
        const std::string id = params["JobID"].GetString();
        const Job* current = p->current ? &*p->current : nullptr;
        const bool isCurrent = current && current->id == id;
        if (cmd == "Pause") {
            if (!isCurrent || current->status != "printing") return refuse(rec, {409, "job_err_state"});
            Job& paused = *edit(*p).current;
            paused.status = "paused";
            paused.pausedAt = t;
        } else if (cmd == "resume") {
            if (isCurrent && current->status == "paused") {
                Job& resumed = *edit(*p).current;
                resumed.pausedTotal += t - resumed.pausedAt;
                resumed.pausedAt = -1;
                resumed.status = "printing";
            } else if (!current && !p->pending.empty() && (id.empty() || p->pending.front().id == id)) {
                // A ready printer starts the head of its queue (the client sends the
                // ready printer's empty job id, or the id of the job it just sent).
                Printer& e = edit(*p);
                Job next = e.pending.front();
                e.pending.erase(e.pending.begin());
                startJob(e, next, t);
            } else if (!current && !id.empty()) {
                const auto at = byIdIn(p->pending, id);
                if (at == static_cast<std::ptrdiff_t>(p->pending.size())) return refuse(rec, {409, "job_err_state"});
                Printer& e = edit(*p);
                Job next = e.pending[at];
                e.pending.erase(e.pending.begin() + at);
                startJob(e, next, t);
            } else {
                return refuse(rec, {409, "job_err_state"});
            }
        } else {  // Cancel
            if (current && (isCurrent || (id.empty() && current->id.empty()))) {
                finishCurrent(edit(*p), "canceled");
            } else if (!current && !p->pending.empty() && (id.empty() || p->pending.front().id == id)) {
                Printer& e = edit(*p);
                Job head = e.pending.front();
                e.pending.erase(e.pending.begin());
                head.status = "canceled";
                e.finished.push_front(head);
                while (e.finished.size() > kFinishedKept) e.finished.pop_back();
            } else {
                return refuse(rec, {409, "job_err_state"});
            }
        }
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
        const Printer* p = findPrinter(params["RegistrationCode"].GetString());
        if (!p || p->owner != user) return refuse(rec, {403, "job_err_printer"});
        Job job;
        if (state.nextJob >= kLargestJobNumber) return refuse(rec, {409, "job_err_state"});
        job.id = "J" + std::to_string(state.nextJob);
        job.name = name;
        job.status = "pending";
        job.createTime = wallClockText();
        // Kept within what the listing and the state file hold (see kLargestEstimate).
        job.estimate = sane(params["EstimateTime"].GetDouble(), 0, kLargestEstimate);
        job.lengthRight = sane(params["EstimateLengthRight"].GetDouble(), 0, kLargestStoredNumber);
        job.lengthLeft = sane(params["EstimateLengthLeft"].GetDouble(), 0, kLargestStoredNumber);
        edit(*p).pending.push_back(job);
        draft->nextJob = state.nextJob + 1;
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
    _impl->store = std::make_unique<StateStore>(_impl->config.stateFile);
}

CloudService::~CloudService() { stop(); }

bool CloudService::start() {
    Impl& s = *_impl;
    if (s.server) return true;
    {
        std::scoped_lock lock(s.saveMutex, s.mutex);
        // Only in a folder of its own: the system's temp folder may hold another's uploads.
        if (!s.config.spoolDir.empty()) {
            int kept = 0;
            std::string why;
            if (const int removed = removeUploadLeftovers(s.config.spoolDir, kept, why)) {
                s.store->addToReport("removed " + std::to_string(removed) + " upload copies left in " +
                                     s.config.spoolDir + " by a service that was stopped in the middle of uploads");
            }
            if (kept > 0) {
                s.store->addToReport(std::to_string(kept) + " upload copies left in " + s.config.spoolDir +
                                     " by a service that was stopped in the middle of uploads cannot be removed (" +
                                     why + "): they stay until it is started again in a folder it can write");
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
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.relaidAt = s.generation;  // read at start by this thread: laid together already
    }
    server->whenQuiet([impl] { return impl->relay(); });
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
    s.store->flushTroubles();
}

int CloudService::port() const { return _impl->boundPort; }

bool CloudService::foundWholeState() const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    return _impl->store->whole();
}

std::string CloudService::stateReport() const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    return _impl->store->report();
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
    _impl->state.clock += seconds;
}

void CloudService::injectFault(const FaultSpec& fault) {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->faults.push_back(fault);
}

void CloudService::injectSaveFault(SaveFault step, int times) {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    for (int i = 0; i < times; ++i) _impl->store->injectFault(step);
}

bool CloudService::failCurrentJob(const std::string& registrationCode, int jobErrorCode) {
    std::scoped_lock lock(_impl->saveMutex, _impl->mutex);
    _impl->advance(_impl->now());
    const Printer* kept = _impl->findPrinter(registrationCode);
    if (!kept || !kept->current) return false;
    _impl->replace(_impl->indexOf(*kept), [&](Printer& p) {
        _impl->finishCurrent(p, "error");
        p.jobErrorCode = jobErrorCode;
    });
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

std::uint64_t CloudService::printersCopied() const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    return _impl->printersCopied;
}

std::uint64_t CloudService::timesLaidAfresh() const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    return _impl->timesLaidAfresh;
}

int CloudService::jobCount() const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    int n = 0;
    for (const auto& p : _impl->state.printers) {
        n += static_cast<int>((p->current ? 1 : 0) + p->pending.size() + p->finished.size());
    }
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
