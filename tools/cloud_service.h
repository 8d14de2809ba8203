#pragma once
// The stand-in cloud print service: the peer that the program's cloud client talks to on
// one machine, in tests and when a person runs the whole system without the real service.
// HTTPS on loopback (OpenSSL), behind a front that reads every request whole before a
// worker takes it (tools/guarded_server.h), so that no client holds a worker. It keeps
// accounts, printers and jobs, in a small state file written atomically and durably when
// one is given; it can record the latest requests (within 256 KiB, without the bodies of
// clients that never logged in); sessions end after 30 simulated days without a request,
// an account holding 16 at most (a login beyond them ends the one used longest ago); it
// refuses request bodies over 64 KiB (an upload: over its package limit, 512 MiB unless
// configured, with its thumbnail and command) without reading them, and JSON nested
// deeper than 32 levels, with a 400, parsing without recursion; it checks what the client sends (every number for its type
// and range) and refuses client faults instead of accepting anything; and it can inject
// faults (status, raw body, delay, dropped connection). A job list is answered 503 when
// the front has no room to hold it until the client takes it. Estimates are kept within
// what the listing's whole minutes ("Duration", an int) hold.
//
// Replies follow the client's conventions: HTTP 200 and a JSON object with the integer
// "ErrorCode" (200: success), refusals with another code and a "Message" word key.
// Our own inventions, kept few:
//   - ErrorCode values of refusals: 401 login and session ("server_user_err1..5"),
//     403 printer of another account ("printer_add_err4", "job_err_printer"),
//     404 unknown registration code ("printer_add_err3"), 409 wrong job state
//     ("job_err_state", also an unknown job id), 503 printer offline ("job_err_offline").
//   - A change is answered as done only once it is on disk, in a file that reads back as
//     the state answered. One that could not be stored (the state's save or the upload's
//     copy failed: a full disk; a state that would not read back) is answered with HTTP
//     507 and {"ErrorCode":507,"Message":"server_save_failed"}, and the state stays as it
//     was, in memory and on disk; the record says what failed. When what failed was the
//     want of a descriptor (EMFILE, ENFILE), not of disk, the service is busy: HTTP 503
//     without a body, as its front's own refusals.
//   - A request that breaks the protocol (envelope members, their order or types, an
//     unknown "Cmd", upload parts, file size, package) is answered with HTTP 400 and
//     {"ErrorCode":400,"Message":"server_bad_request"}; the record says what was wrong.
//   - Job states "pending", "downloading", "printing", "paused", "completed", "canceled",
//     "error"; printer states "ready", "busy", "offline".
//   - A job downloads for 60 simulated seconds, then prints for its "EstimateTime"
//     minutes; extruders heat at 2 degrees per simulated second from 25 to 210, the
//     platform (only when heatable) to 60.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv::tools {

struct CloudServiceConfig {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::string certFile;
    std::string keyFile;
    std::string stateFile;  // empty: the state lives in memory only
    std::string spoolDir;   // uploads are checked here; empty: the system's temp folder
    // Simulated seconds per real second (60: a minute of printing per second); 0: the
    // clock moves only through advanceClock. The clock stays within what the state file
    // holds (10^12 s either way), whatever the factor.
    double clockFactor = 60.0;
    // Workers that answer requests read whole; the connections themselves wait in the
    // front's event loop and hold none (tools/guarded_server.h).
    int threads = 64;
    // A request's head (request line and headers) must be whole this long after the
    // connection (or the end of the last answer on it); else 408.
    int headDeadlineMs = 5000;
    // The largest package ("ModelData") taken; a larger upload is refused with a 400. Up
    // to four uploads of this size are held in temporary files at once.
    std::size_t modelDataLimit = std::size_t{512} << 20;
    // Whether requests are recorded (see CloudService::requests), for the tests that look
    // at them; the program, which has no use for them, keeps none.
    bool recordRequests = true;
};

// One request as the service saw it. Passwords are never recorded.
struct RecordedRequest {
    struct Part {
        std::string name, fileName, contentType;
        std::size_t size = 0;
    };
    std::string method, path;
    std::string command;  // "Cmd" of the envelope, when there was one
    // The JSON envelope: only of a client with a session, and of a login that succeeded
    // its user id alone (never the password).
    std::string body;
    std::vector<Part> parts;
    bool hadSession = false;
    int httpStatus = 0;
    int errorCode = 0;
    std::string message;  // "Message" of the reply
    std::string problem;  // what the checks found wrong in the request; empty when fine
};

// Faulty replies the service can be told to give instead of the real one.
enum class CannedBody {
    ErrorCodeAsString,    // {"ErrorCode":"200"}
    ErrorCodeMissing,     // {"Message":"x"}
    NotJson,              // text
    EmptyArray,           // []
    PrinterListMissing,   // {"ErrorCode":200}
    PrinterListNotArray,  // {"ErrorCode":200,"PrinterList":{}}
    ShortCurTemps,        // a printer with "CurTemps":[1]
    MeasureNotNumbers,    // a printer with "Measure":"abc"
    BadUtf8Names,         // invalid UTF-8 in "GcodeName" and "ModelName"
};

// A step of the state's save that an injected fault fails, as a full disk would (ENOSPC).
enum class SaveFault {
    Write,   // writing the new state's temporary file (half of it is written)
    Sync,    // syncing it to disk
    Rename,  // putting it in place
};

struct FaultSpec {
    std::string path;      // the request path it applies to; empty: every path
    int httpStatus = 0;    // answer with this HTTP status (and the raw body, if any)
    std::string rawBody;   // answer with these bytes (HTTP 200 unless httpStatus is set)
    int delayMs = 0;       // wait before answering (bounded to 10 s)
    bool drop = false;     // break the connection instead of answering
    int times = 1;         // how many requests it applies to
};

class CloudService {
public:
    explicit CloudService(CloudServiceConfig config);
    ~CloudService();
    CloudService(const CloudService&) = delete;
    CloudService& operator=(const CloudService&) = delete;

    // Removes the upload copies a killed service left in the spool folder (when one is
    // configured), loads the state file, binds and starts serving on a thread; returns once
    // the server accepts connections. False when the certificate cannot be loaded, the port
    // not bound, or there is no whole state to go on from (see below).
    // The state is the newest whole one kept: the state file, else the backup of the state
    // before the last change (state.json.bak, kept by every write). A state file that cannot
    // be read is moved aside (state.json.damaged-<UTC time>) and never read again. A state
    // taken from the backup is written back as the state file before anything is answered;
    // while it cannot be (a full disk), changes are answered 507 and reads served, and the
    // backup stays as it is. The seed data is taken only when none of these files exists:
    // a damaged state file (moved aside or not), a damaged copy, or a backup that cannot be
    // read, without a whole state, ends the start instead, and nothing is written over them.
    // A backup that cannot be read beside a whole state, and upload copies that cannot be
    // removed, are said. The state report says what was done.
    bool start();
    // False when start found no whole state to go on from (the state report says why).
    bool foundWholeState() const;
    // What start found wrong with the state file, and the upload copies it removed, one
    // line each; empty when nothing.
    std::string stateReport() const;
    void stop();
    int port() const;
    std::string address() const;  // "https://127.0.0.1:<port>"

    // Test controls (in-process only; the program offers none of them).
    // Reads the state file (or takes the seed data) as start does, without serving; and
    // writes the state file as every change does.
    void loadState();
    void saveState();
    // One request answered as its endpoint would answer it, without a connection: cookie
    // is the request's Cookie header; body the JSON body, or for "/job/create4gcode" the
    // "Cmd" part, with package ("ModelData") and thumb ("Thumb", left out when empty) the
    // upload's other parts. Returns the HTTP status and the body, followed by a line with
    // the Set-Cookie value when the answer sets one.
    std::pair<int, std::string> answerOffline(const std::string& path, const std::string& cookie,
                                              const std::string& body, const std::string& package = {},
                                              const std::string& thumb = {});
    void advanceClock(double seconds);
    void injectFault(const FaultSpec& fault);
    // The next `times` saves of the state fail at that step.
    void injectSaveFault(SaveFault step, int times = 1);
    // Puts the printer's current job into "error" with the code; false when it has none.
    bool failCurrentJob(const std::string& registrationCode, int jobErrorCode);
    static std::string cannedBody(CannedBody kind);
    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    // The state as JSON text (what the state file holds, without password hashes).
    std::string stateJson() const;
    // Jobs the service holds over all printers (current, pending and finished).
    int jobCount() const;
    // How many times a kept printer was copied (to be changed) since the service was made.
    std::uint64_t printersCopied() const;
    // How many times the kept state was laid afresh once the front was quiet after changes.
    std::uint64_t timesLaidAfresh() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Writes a self-signed certificate for 127.0.0.1 (subject alternative name IP 127.0.0.1)
// and its key into dir as cert.pem and key.pem, with /usr/bin/openssl. False on failure.
bool generateLoopbackCertificate(const std::string& dir, std::string* errorText = nullptr);

}  // namespace qv::tools
