// The stand-in when its disk fails it: a change is answered as done only once it is on
// disk, else refused with a 507 and a reason while the state stays as it was (in memory,
// on disk, and after a kill and a restart); an upload its disk cannot hold is answered as
// the service's fault even to a client that sends it all before reading; the upload copies
// a killed service left behind go at the next start; and a body cut short by a bare TCP
// close is answered 400.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process/child_process.h"
#include "raw_client.h"
#include "standin_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using testkit::RawClient;

// The upload's command part, as the program sends it.
std::string createJobCmd(const std::string& code, const std::string& name, std::size_t fileSize) {
    return R"({"Cmd":"CreateJob","Parameters":{"RegistrationCode":")" + code + R"(","GcodeName":")" + name +
           R"(","EstimateTime":30.5,"EstimateLengthRight":2.5,"EstimateLengthLeft":0,"Compressed":true,"FileSize":)" +
           std::to_string(fileSize) + "}}";
}

std::vector<std::string> uploadCopies(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().string().rfind("qvupload-", 0) == 0) out.push_back(e.path().filename().string());
    }
    return out;
}

class DiskTroubleTest : public testkit::StandInTest {
public:  // for the table's lambdas
    // A fresh service on a fresh state (the seed data), logged in.
    void restartFromSeed() {
        service->stop();
        for (const char* name : {"state.json", "state.json.bak"}) std::filesystem::remove(dir.file(name));
        SetUp();
        session.clear();
        login();
    }

    std::pair<int, std::string> upload(const std::string& code, const std::string& name) {
        const std::string path = dir.file("job.gzip");
        EXPECT_TRUE(testkit::writeZip(path, {{"B.gx", testkit::packageBytes()}}));
        const std::string zip = testkit::readFile(path);
        std::filesystem::remove(path);
        httplib::Headers headers{{"Cookie", "QVSID=" + session}};
        const httplib::MultipartFormDataItems parts{{"Cmd", createJobCmd(code, name, zip.size()), "", ""},
                                                    {"ModelData", zip, "N.gzip", "application/octet-stream"}};
        auto r = client()->Post("/job/create4gcode", headers, parts);
        return r ? std::make_pair(r->status, r->body) : std::make_pair(-1, std::string());
    }

    std::pair<int, std::string> envelope(const std::string& path, const std::string& cmd, const std::string& params) {
        return post(path, "{\"Cmd\":\"" + cmd + "\",\"Parameters\":" + params + "}");
    }
    std::pair<int, std::string> addPrinter(const std::string& code, const std::string& name) {
        return envelope("/user/printer", "AddPrinter",
                        R"({"PrinterName":")" + name + R"(","RegistrationCode":")" + code + "\"}");
    }
    // A job command; rest: the printer's code in quotes and the members after it.
    std::pair<int, std::string> job(const std::string& cmd, const std::string& rest) {
        return envelope("/job/command", cmd, R"({"RegistrationCode":)" + rest + "}");
    }

    // The state a service started on what is on disk now would hold: what is left after a
    // kill -9 and a restart.
    std::string stateAfterKill() {
        testkit::TempDir copy;
        std::filesystem::copy_file(dir.file("state.json"), copy.file("state.json"));
        tools::CloudServiceConfig config;
        config.stateFile = copy.file("state.json");
        config.clockFactor = 0;
        tools::CloudService restarted(config);
        restarted.loadState();
        return restarted.stateJson();
    }

    // What a kill -9 leaves on disk: what the last answered change left (the stop's own
    // save fails, as it would never run).
    void kill() {
        service->injectSaveFault(tools::SaveFault::Write);
        service->stop();
    }
    // Starts the service again on the same folder, its disk full (every save fails) or not.
    void restart(bool diskFull) {
        failingSaves = diskFull ? 1000 : 0;
        SetUp();
        session.clear();
    }
    void beforeStart(tools::CloudService& s) override {
        if (failingSaves > 0) s.injectSaveFault(tools::SaveFault::Write, failingSaves);
    }
    std::vector<std::string> damagedCopies() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            if (e.path().filename().string().rfind("state.json.damaged-", 0) == 0) out.push_back(e.path().string());
        }
        return out;
    }
    std::string printerName(const std::string& code) {
        rapidjson::Document list = command("/user/printer", "GetPrinterList", "{}");
        if (!list.IsObject() || !list.HasMember("PrinterList") || !list["PrinterList"].IsArray()) return "?";
        for (const auto& p : list["PrinterList"].GetArray()) {
            if (p["RegistrationCode"].GetString() == code) return p["PrinterName"].GetString();
        }
        return "?";
    }
    bool hasJob(const std::string& code, const std::string& id) {
        const auto [status, body] = job("GetJobList", "\"" + code + "\"");
        return status == 200 && body.find("\"" + id + "\"") != std::string::npos;
    }

    int failingSaves = 0;
};

// Every change, with the save failing at each of its steps: answered 507 with the reason,
// and the state in memory, on disk and after a restart is the one before; the same request
// again, with the disk sound, is answered 200 and the restart finds the change.
TEST_F(DiskTroubleTest, AChangeIsAnsweredDoneOnlyOnceItIsOnDisk) {
    using Self = DiskTroubleTest;
    const struct {
        const char* what;
        std::function<void(Self&)> setUp;  // what the change needs first, saved soundly
        std::function<std::pair<int, std::string>(Self&)> change;
    } changes[] = {
        {"rename a printer", {}, [](Self& t) { return t.addPrinter("QV0001", "Renamed"); }},
        {"register a printer", {}, [](Self& t) { return t.addPrinter("QV1001", "New"); }},
        {"upload a job", {}, [](Self& t) { return t.upload("QV0001", "up.gx"); }},
        {"pause", {}, [](Self& t) { return t.job("Pause", R"("QV0002","JobID":"J1")"); }},
        {"resume", [](Self& t) { ASSERT_EQ(t.job("Pause", R"("QV0002","JobID":"J1")").first, 200); },
         [](Self& t) { return t.job("resume", R"("QV0002","JobID":"J1")"); }},
        {"cancel", {}, [](Self& t) { return t.job("Cancel", R"("QV0002","JobID":"J1")"); }},
        {"delete", {}, [](Self& t) { return t.job("DelJob", R"("QV0002","JobList":["J2"])"); }},
        {"pin to top",
         [](Self& t) {
             ASSERT_EQ(t.upload("QV0001", "a.gx").first, 200);
             ASSERT_EQ(t.upload("QV0001", "b.gx").first, 200);
         },
         [](Self& t) { return t.job("SetSequence", R"("QV0001","JobList":["J101"])"); }},
    };
    const struct {
        const char* what;
        tools::SaveFault step;
    } steps[] = {
        {"write", tools::SaveFault::Write}, {"sync", tools::SaveFault::Sync}, {"rename", tools::SaveFault::Rename}};
    for (const auto& c : changes) {
        for (const auto& s : steps) {
            SCOPED_TRACE(std::string(c.what) + ", the save failing at its " + s.what);
            restartFromSeed();
            if (c.setUp) c.setUp(*this);
            const std::string before = service->stateJson();
            const std::string onDisk = testkit::readFile(dir.file("state.json"));

            service->injectSaveFault(s.step);
            service->clearRequests();
            const auto [status, body] = c.change(*this);
            EXPECT_EQ(status, 507);
            EXPECT_EQ(body, R"({"ErrorCode":507,"Message":"server_save_failed"})");
            ASSERT_FALSE(service->requests().empty());
            EXPECT_NE(service->requests().back().problem.find("No space left on device"), std::string::npos)
                << service->requests().back().problem;
            EXPECT_EQ(service->stateJson(), before) << "in memory";
            EXPECT_EQ(testkit::readFile(dir.file("state.json")), onDisk) << "on disk";
            EXPECT_EQ(stateAfterKill(), before) << "after a restart";
            EXPECT_FALSE(std::filesystem::exists(dir.file("state.json.tmp")));
            EXPECT_EQ(uploadCopies(dir.path()), std::vector<std::string>{});

            const auto [again, againBody] = c.change(*this);
            EXPECT_EQ(again, 200) << againBody;
            const std::string after = service->stateJson();
            EXPECT_NE(after, before);
            EXPECT_EQ(stateAfterKill(), after);
        }
    }
    // Reading goes on while the disk is full: a login, the printer and job lists.
    service->injectSaveFault(tools::SaveFault::Write, 3);
    session.clear();
    login();
    EXPECT_EQ(envelope("/user/printer", "GetPrinterList", "{}").first, 200);
    EXPECT_EQ(job("GetJobList", R"("QV0002")").first, 200);
}

// Logins and lists are answered from the state last kept while a change is being written:
// here the write stalls (its temporary file is a pipe that nobody reads until the test
// does) and the change then fails, as the pipe cannot be synced.
TEST_F(DiskTroubleTest, ReadsAreAnsweredWhileAChangeIsWritten) {
    // A state larger than the pipe holds, so that its write waits for the reader.
    service->stop();
    std::string state = testkit::readFile(dir.file("state.json"));
    const std::size_t jobs = state.find("\"Jobs\":[]");
    ASSERT_NE(jobs, std::string::npos);
    std::string list;
    for (int i = 0; i < 2000; ++i) {
        list += (i ? "," : "") + std::string(R"({"JobID":"J)") + std::to_string(1000 + i) +
                R"(","Name":"waiting.gx","Status":"pending","CreateTime":"2026-12-01 09:00:00","Estimate":30})";
    }
    state.replace(jobs, 9, "\"Jobs\":[" + list + "]");
    dir.write("state.json", state);
    SetUp();
    login();
    ASSERT_EQ(::mkfifo(dir.file("state.json.tmp").c_str(), 0600), 0);
    const int pipe = ::open(dir.file("state.json.tmp").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipe, 0);

    // The change with a copy of the session: the fixture's own is another client's meanwhile.
    std::pair<int, std::string> changed{0, ""};
    std::thread change([&, cookie = "QVSID=" + session] {
        const std::string body = R"({"Cmd":"AddPrinter","Parameters":{"PrinterName":"Stalled","RegistrationCode":"QV0001"}})";
        auto r = client()->Post("/user/printer", httplib::Headers{{"Cookie", cookie}}, body, "text/plain");
        changed = r ? std::make_pair(r->status, r->body) : std::make_pair(-1, std::string());
    });
    pollfd first{pipe, POLLIN, 0};
    ASSERT_EQ(::poll(&first, 1, 60000), 1) << "the change's write begins";
    const std::string other = session;
    session.clear();
    login();
    EXPECT_EQ(printerName("QV0001"), "Front") << "the state last kept";
    session = other;

    std::string written;
    char buffer[65536];
    for (pollfd p{pipe, POLLIN, 0}; ::poll(&p, 1, 60000) == 1;) {
        const ssize_t n = ::read(pipe, buffer, sizeof buffer);
        if (n <= 0) break;
        written.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe);
    change.join();
    EXPECT_NE(written.find("Stalled"), std::string::npos);
    EXPECT_EQ(changed.first, 507) << changed.second;
    EXPECT_EQ(printerName("QV0001"), "Front");
    EXPECT_EQ(addPrinter("QV0001", "Kept").first, 200);
    EXPECT_EQ(printerName("QV0001"), "Kept");
    EXPECT_NE(stateAfterKill().find("Kept"), std::string::npos);
}

// A damaged state file on a full disk: each start goes on from the newest whole state (the
// backup) and says so, refuses changes while it cannot keep that state on disk, and keeps
// it there once it can; the backup is never replaced by the seed data or an older state.
TEST_F(DiskTroubleTest, ADamagedStateOnAFullDiskIsRecoveredAndKept) {
    login();
    ASSERT_EQ(addPrinter("QV0001", "Mine-1").first, 200);
    ASSERT_EQ(upload("QV0001", "keep.gx").first, 200);  // J100
    ASSERT_EQ(addPrinter("QV0001", "Mine-2").first, 200);
    kill();
    const std::string cut = testkit::readFile(dir.file("state.json"));
    dir.write("state.json", cut.substr(0, cut.size() / 2));
    const std::string backup = testkit::readFile(dir.file("state.json.bak"));  // Mine-1 and J100
    ASSERT_NE(backup.find("Mine-1"), std::string::npos);
    const std::string path = dir.file("state.json");

    const struct {
        const char* what;
        bool diskFull;
        std::vector<std::string> reportSays;
    } starts[] = {
        {"the state file cut in half, the disk full", true,
         {"the state file " + path + " cannot be read; it is kept as ", "continuing from the backup " + path + ".bak",
          "it cannot be kept as " + path + " yet: cannot write " + path + ".tmp: No space left on device",
          "changes are refused until it can be, reads are served"}},
        // What a kill -9 between moving the damaged file aside and the next save leaves too.
        {"again with the disk still full", true,
         {"the state file " + path + " is missing", "continuing from the backup " + path + ".bak",
          "it cannot be kept as " + path + " yet"}},
        {"the disk freed", false,
         {"the state file " + path + " is missing", "continuing from the backup", "it is kept as " + path + " again"}},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.what);
        restart(s.diskFull);
        const std::string report = service->stateReport();
        for (const auto& says : s.reportSays) EXPECT_NE(report.find(says), std::string::npos) << says << "\n" << report;
        login();
        EXPECT_EQ(printerName("QV0001"), "Mine-1");
        EXPECT_TRUE(hasJob("QV0001", "J100"));
        if (s.diskFull) {
            service->clearRequests();
            EXPECT_EQ(addPrinter("QV0001", "Mine-3").first, 507);
            EXPECT_NE(service->requests().back().problem.find("the state recovered at start is not yet kept"),
                      std::string::npos)
                << service->requests().back().problem;
            EXPECT_EQ(printerName("QV0001"), "Mine-1");
            EXPECT_FALSE(std::filesystem::exists(path));
        } else {
            EXPECT_EQ(testkit::readFile(path), backup) << "kept before the first answer";
        }
        EXPECT_EQ(testkit::readFile(path + ".bak"), backup);
        ASSERT_EQ(damagedCopies().size(), 1u);
        EXPECT_EQ(testkit::readFile(damagedCopies()[0]), cut.substr(0, cut.size() / 2));
        kill();
    }
    // The next change: on disk with what was recovered, and the backup is that state.
    restart(false);
    login();
    ASSERT_EQ(addPrinter("QV0001", "Mine-3").first, 200);
    kill();
    EXPECT_EQ(testkit::readFile(dir.file("state.json.bak")), backup);
    const std::string after = stateAfterKill();
    EXPECT_NE(after.find("Mine-3"), std::string::npos) << after;
    EXPECT_NE(after.find("\"J100\""), std::string::npos) << after;
}

// A full disk fails every change's save: the standard error gets the first failure at
// once and the ones after it summed, not a line for each; the sum is said when the saves
// work again.
TEST_F(DiskTroubleTest, RepeatedSaveFailuresAreSummed) {
    login();
    const int failures = 40;
    service->injectSaveFault(tools::SaveFault::Write, failures);
    testing::internal::CaptureStderr();
    for (int i = 0; i < failures; ++i) {
        const auto [status, body] = service->answerOffline(
            "/user/printer", "QVSID=" + session,
            R"({"Cmd":"AddPrinter","Parameters":{"PrinterName":"N)" + std::to_string(i) + R"(","RegistrationCode":"QV0001"}})");
        ASSERT_EQ(status, 507) << body;
    }
    ASSERT_EQ(addPrinter("QV0001", "Saved").first, 200);
    const std::string said = testing::internal::GetCapturedStderr();
    int lines = 0, summed = 0;
    for (std::size_t at = 0; (at = said.find("qvcloud: the state was not saved", at)) != std::string::npos; ++at) {
        ++lines;
        const std::string rest = said.substr(at + 32, said.find('\n', at) - at - 32);
        EXPECT_NE(rest.find("No space left on device"), std::string::npos) << rest;
        summed += rest.rfind(": ", 0) == 0 ? 1 : std::atoi(rest.c_str() + 1);
    }
    EXPECT_EQ(summed, failures) << said;
    EXPECT_LT(lines, failures) << said;
}

// The backup follows every change even where the folder has no room for a second name of
// the state (tmpfs short of inodes; here a folder in the way of the link); where it cannot
// follow at all, the standard error says so.
TEST_F(DiskTroubleTest, TheBackupFollowsTheStateOrItIsSaid) {
    login();
    std::filesystem::create_directory(dir.file("state.json.bak.tmp"));
    for (const char* name : {"One", "Two"}) {
        SCOPED_TRACE(name);
        const std::string before = testkit::readFile(dir.file("state.json"));
        ASSERT_EQ(addPrinter("QV0001", name).first, 200);
        EXPECT_EQ(testkit::readFile(dir.file("state.json.bak")), before);
        EXPECT_NE(testkit::readFile(dir.file("state.json")).find(name), std::string::npos);
    }
    std::filesystem::remove(dir.file("state.json.bak"));
    std::filesystem::create_directory(dir.file("state.json.bak"));
    testing::internal::CaptureStderr();
    ASSERT_EQ(addPrinter("QV0001", "Three").first, 200);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("qvcloud: the backup does not follow the state: cannot link " + dir.file("state.json")),
              std::string::npos)
        << said;
    EXPECT_NE(stateAfterKill().find("Three"), std::string::npos);
}

// qvcloud as it ships says at start what it found in its state folder: one it cannot write
// (a read-only mount, made in a user namespace of the test's own where the system allows
// one), with an upload copy a killed service left there that it cannot remove, or no whole
// state to go on from, when it does not start at all.
TEST(StateFolderAtStart, QvcloudSaysWhatItFoundInItsStateFolder) {
    const auto& certs = testkit::certificates();
    ASSERT_TRUE(certs.ok) << certs.error;
    const std::string program = QV_BINARY_DIR "/tools/qvcloud";
    const bool namespaces = [] {
        ChildProcess probe;
        return probe.start("/usr/bin/unshare", {"-rm", "/bin/true"}) && probe.waitForExit(10000) &&
               probe.exitCode() == 0;
    }();
    const struct {
        const char* what;
        bool readOnly;            // the state folder a read-only mount
        const char* stateFile;    // state.json: nullptr a whole state, else these bytes
        std::vector<std::string> says;
        bool serves;
    } cases[] = {
        {"a read-only state folder", true, nullptr,
         {"cannot be written (Read-only file system): every change will be refused",
          "1 upload copies left in FOLDER by a service that was stopped in the middle of uploads cannot be removed "
          "(Read-only file system)"},
         true},
        {"a damaged state and no backup", false, "{\"Acc", {"no whole state to go on from (there is no backup;"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.readOnly && !namespaces) {
            std::printf("skipped: %s (no user namespace to mount one in)\n", c.what);
            continue;
        }
        testkit::TempDir source, folder;
        std::filesystem::copy_file(certs.cert, source.file("cert.pem"));
        std::filesystem::copy_file(certs.key, source.file("key.pem"));
        if (c.readOnly) source.write("qvupload-AbC123", "left by a killed service");
        if (c.stateFile) {
            source.write("state.json", c.stateFile);
        } else {
            tools::CloudServiceConfig config;
            config.stateFile = source.file("state.json");
            tools::CloudService seeded(config);
            seeded.loadState();
        }
        ChildProcess qvcloud;
        const std::vector<std::string> args = {"--state-dir", folder.path(), "--port", "0", "--update-port", "0"};
        if (c.readOnly) {
            std::string run = "exec " + program;
            for (const auto& a : args) run += " " + a;
            const std::string script = "mount -t tmpfs -o size=1m tmpfs " + folder.path() + " && cp " + source.path() +
                                       "* " + folder.path() + " && mount -o remount,ro " + folder.path() + " && " + run;
            ASSERT_TRUE(qvcloud.start("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", script}));
        } else {
            for (const char* name : {"cert.pem", "key.pem", "state.json"}) {
                std::filesystem::copy_file(source.file(name), folder.file(name));
            }
            ASSERT_TRUE(qvcloud.start(program, args));
        }
        std::string out;
        for (int i = 0; i < 600 && out.find("update server: ") == std::string::npos; ++i) {
            if (!qvcloud.read(out, 1) && qvcloud.waitForExit(0)) {
                while (qvcloud.read(out, 1)) {
                }
                break;
            }
        }
        for (std::string says : c.says) {
            if (const auto at = says.find("FOLDER"); at != std::string::npos) says.replace(at, 6, folder.path());
            EXPECT_NE(out.find(says), std::string::npos) << out;
        }
        EXPECT_EQ(out.find("update server: ") != std::string::npos, c.serves) << out;
        EXPECT_EQ(out.find("cannot serve"), std::string::npos) << out;
        if (!c.serves) {
            ASSERT_TRUE(qvcloud.waitForExit(30000));
            EXPECT_EQ(qvcloud.exitCode(), 1);
            EXPECT_EQ(testkit::readFile(folder.file("state.json")), "") << "no seed data in its place";
        }
        qvcloud.stop();
    }
}

// Upload copies that a killed service left in its folder go at the next start: only files
// of exactly the name mkstemp gives them; a link of that name is not followed, and no other
// file is touched.
TEST_F(DiskTroubleTest, AStartRemovesTheUploadCopiesAKilledServiceLeft) {
    service->stop();
    testkit::TempDir outside;
    outside.write("qvupload-Tgt123", "kept");
    const struct {
        const char* name;
        bool removed;
    } files[] = {
        {"qvupload-AbC123", true}, {"qvupload-zz9ZZ0", true}, {"qvupload-AbC12", false}, {"qvupload-AbC1234", false},
        {"qvupload-AbC12.", false}, {"xqvupload-AbC123", false}, {"qvupload-", false}, {"state.json.bak", false},
    };
    for (const auto& f : files) dir.write(f.name, std::string(1000, 'x'));
    std::filesystem::create_directory(dir.file("qvupload-Dir123"));
    std::filesystem::create_symlink(outside.file("qvupload-Tgt123"), dir.file("qvupload-Lnk123"));

    SetUp();
    for (const auto& f : files) EXPECT_EQ(std::filesystem::exists(dir.file(f.name)), !f.removed) << f.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("qvupload-Dir123")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("qvupload-Lnk123")));
    EXPECT_EQ(testkit::readFile(outside.file("qvupload-Tgt123")), "kept");
    EXPECT_NE(service->stateReport().find("removed 2 upload copies"), std::string::npos) << service->stateReport();
}

// A spool folder that cannot take the upload (here it is gone; a full disk the same): the
// front reads the body to its end and drops it, and the service answers 507 with the
// reason, which a client that sends the whole upload before it reads still gets.
class UnwritableSpoolTest : public DiskTroubleTest {
protected:
    void configure(tools::CloudServiceConfig& config) override { config.spoolDir = dir.path() + "gone"; }
};

TEST_F(UnwritableSpoolTest, AnUploadTheDiskCannotHoldIsTheServicesFault) {
    login();
    const int jobs = service->jobCount();
    const std::string package(3 << 20, 'p');  // well over what the front drops after an early answer
    const std::string body = "--QvB\r\nContent-Disposition: form-data; name=\"Cmd\"\r\n\r\n" +
                             createJobCmd("QV0001", "full.gx", package.size()) +
                             "\r\n--QvB\r\nContent-Disposition: form-data; name=\"ModelData\"; filename=\"m.gzip\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             package + "\r\n--QvB--\r\n";
    // The body framed by its length, and in chunks (whose size the front learns only as
    // they come, spilling to the file once past what it keeps in memory).
    std::string chunked;
    for (std::size_t at = 0; at < body.size(); at += 60000) {
        const std::string piece = body.substr(at, 60000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const struct {
        const char* what;
        std::string framing, bytes;
    } framings[] = {
        {"Content-Length", "Content-Length: " + std::to_string(body.size()), body},
        {"chunked", "Transfer-Encoding: chunked", chunked},
    };
    for (const auto& f : framings) {
        SCOPED_TRACE(f.what);
        service->clearRequests();
        RawClient c(service->port());
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(c.send("POST /job/create4gcode HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: QVSID=" + session +
                           "\r\nContent-Type: multipart/form-data; boundary=QvB\r\n" + f.framing +
                           "\r\nConnection: close\r\n\r\n" + f.bytes))
            << "the whole upload is taken";
        const std::string answer = c.answer(20000);
        EXPECT_EQ(answer.rfind("HTTP/1.1 507 ", 0), 0u) << answer.substr(0, 200);
        EXPECT_NE(answer.find(R"({"ErrorCode":507,"Message":"server_save_failed"})"), std::string::npos) << answer;
        ASSERT_FALSE(service->requests().empty());
        EXPECT_NE(service->requests().back().problem.find("the upload could not be held"), std::string::npos)
            << service->requests().back().problem;
        EXPECT_EQ(service->jobCount(), jobs);
    }
    login();  // still serving
}

// A body cut short: the client ends its sending, with a TLS close_notify or with a bare
// TCP close, and still reads a 400.
TEST_F(DiskTroubleTest, ABodyCutShortIsAnswered400HoweverTheClientEndsItsSending) {
    const struct {
        const char* what;
        void (RawClient::*end)();
    } ends[] = {
        {"close_notify, then the TCP close", &RawClient::endSending},
        {"the TCP close alone", &RawClient::cutSending},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.what);
        RawClient c(service->port());
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(c.send("POST /user/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"UserID\":"));
        (c.*e.end)();
        const std::string answer = c.answer(10000);
        EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
    }
}

}  // namespace
}  // namespace qv
