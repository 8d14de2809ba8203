#pragma once
// The stand-in cloud service's kept state and its file: what a printer, a job and an
// account are, the state file's text and its reading, the durable write with its backup,
// and the store that chooses the state at start (the state file, else its backup, else the
// seed data when no state file is there at all), keeps every change on disk and says what
// it found and what failed. Used by tools/cloud_service.cpp, under the service's lock.

#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cloud_service.h"

namespace qv::tools {

// No request nests deeper than three levels, the state file five.
constexpr int kMaxJsonDepth = 32;
// Numbers read from the state file: about 30,000 years of simulated seconds.
constexpr double kLargestStoredNumber = 1e12;
constexpr int kLargestJobNumber = 2000000000;
// An estimate (minutes) is listed as the whole minutes left ("Duration", an int): it is
// kept within what that int holds, as sent and as read from the state file.
constexpr double kLargestEstimate = std::numeric_limits<int>::max();

inline double sane(double v, double low, double high) { return std::isnan(v) ? low : std::clamp(v, low, high); }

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

inline bool isActive(const std::string& status) {
    return status == "downloading" || status == "printing" || status == "paused";
}

inline std::string printerStatus(const Printer& p) {
    if (p.offline) return "offline";
    return p.current ? "busy" : "ready";
}

// A printer of a type as the service knows it (its bed, extruders and materials).
Printer makePrinter(const std::string& code, const std::string& name, const std::string& type,
                    const std::string& owner);

enum class JsonParse { Ok, NotJson, TooDeep };

// Parses without recursion (the parser keeps its own stack on the heap) and within the
// depth limit; doc holds the value only when the result is Ok.
JsonParse parseJson(const std::string& text, rapidjson::Document& doc);

// One line on the standard error, unless nobody takes it.
void tell(const std::string& line);

// Removes the upload copies that a service killed in the middle of uploads left in dir:
// only regular files of exactly that name; a link of that name is not followed. The
// number removed; kept: how many could not be removed, and why the last of them.
int removeUploadLeftovers(const std::string& dir, int& kept, std::string& why);

// A trouble of the state's saves that may come again with every change (a full disk, a
// read-only folder): the first time is said at once, the times after it are summed and
// said at most once a second, when the trouble ends and at the stop, as the front sums its
// refusals. Nothing here waits for whoever reads the standard error: while it takes
// nothing, the count waits for a later line. Used under the service's lock.
class RepeatedTrouble {
public:
    explicit RepeatedTrouble(std::string what) : _what(std::move(what)) {}
    void happened(const std::string& detail);
    // Says what is still unsaid (the trouble ended, or the service stops).
    void flush() { say(std::chrono::steady_clock::now()); }

private:
    void say(std::chrono::steady_clock::time_point at);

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

// What the service keeps of itself, and the state file holds: every change is a change of
// this value, kept on disk before it is answered.
using Accounts = std::map<std::string, Account>;  // by user id

struct KeptState {
    // The service's clock (simulated seconds): as the state file holds it, the clock when
    // it was written; in the running service, the clock when it started serving, from
    // which its clock moves on.
    double clock = 0;
    int nextJob = 100;  // the number of the next job's id
    // Accounts and printers are values that never change once kept: a copy of the state
    // (one held aside while a change is written) copies none of them, and a change, or the
    // clock moving a job on, puts a changed copy of the one printer it changes in its place.
    std::shared_ptr<const Accounts> accounts = std::make_shared<const Accounts>();
    std::vector<std::shared_ptr<const Printer>> printers;
};

// The state as the state file holds it, its clock set to `clock` (withSecrets: with the
// password hashes).
std::string serialiseState(const KeptState& state, double clock, bool withSecrets);

// Lays the state afresh as a start lays the state it reads: the state is read from its
// text, let go of, `between` is run (to give back what it held), and the state is made anew
// from what was read. Copied while the state before is still held, the copy would fill the
// gaps between the blocks of the one before and keep the pages it was spread over. False,
// and the state as it was, when its text would not read back (no kept state is such: every
// save checks that it reads back).
bool layAfresh(KeptState& state, const std::function<void()>& between);

// The state file: chosen at start, written after every change. Called holding the
// service's lock (and, for a write, the lock that keeps one write after another).
class StateStore {
public:
    explicit StateStore(std::string path) : _path(std::move(path)) {}

    const std::string& path() const { return _path; }

    // The state at start: the newest whole state kept, which is the state file, else its
    // backup (a second name of the state before the last change, written whole and synced
    // like every state). A damaged state file is kept aside under its own name; damaged
    // copies are never read again (they are not whole), but while one of them or the backup
    // exists the service does not start on the seed data, which would hide them and soon
    // replace the backup. A recovered state is written back under the state file's name
    // before anything is answered; while it cannot be, changes are refused (507) and reads
    // served. What happened is told in the report, never silently. False: there is no whole
    // state to go on from, and the report says what is there and what to do. seed gives the
    // seed data; text is the state's text as it stands.
    bool loadAtStart(KeptState& state, const std::function<KeptState()>& seed,
                     const std::function<std::string()>& text);

    // Writes the state file; false, with the reason, when the state on disk is still the
    // one before. A state recovered at start is written without touching the backup it
    // came from, which stays the state before the next change. text makes the state's
    // text; with unlock (the service's lock, held by the caller), the lock is given up
    // while that text is made, written and synced. An injected fault fails its step.
    bool persist(std::string& error, const std::function<std::string()>& text, std::mutex* unlock);
    // The next saves fail at that step, in turn, as a full disk would (ENOSPC).
    void injectFault(SaveFault step) { _faults.push_back(step); }

    // Start has chosen the state, and found a whole one to go on from.
    bool loaded() const { return _loaded; }
    bool whole() const { return _whole; }
    // What start found, one line each; empty when nothing.
    const std::string& report() const { return _report; }
    void addToReport(const std::string& line) { _report += line + "\n"; }
    // The error number of the last save's failed step (0: none).
    int saveErrno() const { return _saveErrno; }
    // Says what is still unsaid of the saves' troubles (the service stops).
    void flushTroubles() {
        _saveTrouble.flush();
        _backupTrouble.flush();
    }

private:
    enum class Load { Loaded, Missing, Damaged };
    static Load load(const std::string& path, KeptState& state);
    bool chooseState(KeptState& state, const std::function<KeptState()>& seed,
                     const std::function<std::string()>& text);
    bool moveDamagedAside(std::string& kept, std::string& error);
    std::vector<std::string> damagedCopies() const;
    void noteUnwritableFolder();

    std::string _path;  // empty: the state lives in memory only
    std::deque<SaveFault> _faults;  // the next saves that fail, in turn
    std::string _report;
    // The state was recovered at start (from the backup) and is not yet on disk under the
    // state file's name: the next save puts it there and leaves the backup as it is.
    bool _recovered = false;
    // A damaged state file that could not be moved aside: no save may replace it.
    bool _damagedInPlace = false;
    bool _loaded = false;  // start has chosen the state (what it did is in the report)
    bool _whole = true;    // start found a whole state to go on from
    RepeatedTrouble _saveTrouble{"the state was not saved"};
    int _saveErrno = 0;
    RepeatedTrouble _backupTrouble{"the backup does not follow the state"};
};

}  // namespace qv::tools
