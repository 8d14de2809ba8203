// The stand-in's start over every kind of state folder: the state file whole, damaged or
// missing, beside a backup whole, damaged or missing, in a folder it can write or a
// read-only one; what it serves, what it says, and what the next change writes. It starts
// only from a whole state it can read back, never on the seed data while a state file is
// there, and a start it refuses writes nothing. Read-only folders are real: a tmpfs mounted
// read-only in a mount namespace of the test's own, where the system allows one.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "standin_kit.h"
#include "testkit/temp_dir.h"
#include "tools/cloud_service.h"

namespace qv {
namespace {

constexpr const char* kInNamespace = "QV_STATE_START_TEST_MOUNTS";

// A state folder: a tmpfs of its own (in the test's mount namespace) that can be made
// read-only and writable again, or, without one, a plain folder that is always writable.
class StateFolder {
public:
    explicit StateFolder(bool mounted) : _mounted(mounted) {
        if (_mounted && ::mount("tmpfs", _dir.path().c_str(), "tmpfs", 0, "size=16m,mode=0700") != 0) {
            ADD_FAILURE() << "cannot mount a tmpfs: " << std::strerror(errno);
            _mounted = false;
        }
    }
    ~StateFolder() {
        if (_mounted) ::umount2(_dir.path().c_str(), MNT_DETACH);
    }
    void setReadOnly(bool readOnly) {
        ASSERT_TRUE(_mounted);
        ASSERT_EQ(::mount(nullptr, _dir.path().c_str(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr), 0)
            << std::strerror(errno);
    }
    const testkit::TempDir& dir() const { return _dir; }

private:
    testkit::TempDir _dir;
    bool _mounted;
};

std::vector<std::string> damagedCopies(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().string().rfind("state.json.damaged-", 0) == 0) out.push_back(e.path().string());
    }
    return out;
}

tools::CloudServiceConfig configIn(const std::string& dir) {
    tools::CloudServiceConfig config;
    config.stateFile = dir + "state.json";
    config.spoolDir = dir;
    config.clockFactor = 0;
    return config;
}

// A session cookie ("QVSID=...") of the seed account, logged in without a connection.
std::string loginOffline(tools::CloudService& service) {
    const auto [status, body] =
        service.answerOffline("/user/login", "", R"({"UserID":"ann@shop.test","Password":"secret12"})");
    const auto at = body.find("\nQVSID=");
    if (status != 200 || at == std::string::npos) return {};
    return body.substr(at + 1, body.find(';', at) - at - 1);
}

int rename(tools::CloudService& service, const std::string& cookie, const std::string& name) {
    return service
        .answerOffline("/user/printer", cookie,
                       R"({"Cmd":"AddPrinter","Parameters":{"PrinterName":")" + name + R"(","RegistrationCode":"QV0001"}})")
        .first;
}

// The name of the seed printer QV0001 in a state's text.
std::string nameOfQv0001(const std::string& state) {
    const std::string key = R"("Code":"QV0001","Name":")";
    const auto at = state.find(key);
    if (at == std::string::npos) return "?";
    const auto from = at + key.size();
    return state.substr(from, state.find('"', from) - from);
}

enum class Kind { Whole, Damaged, Missing };
const char* kindName(Kind k) { return k == Kind::Whole ? "whole" : k == Kind::Damaged ? "damaged" : "missing"; }

// Runs every start of the table; readOnly: the folder cases to run (false: writable only).
void runStarts(bool mounted, const std::vector<bool>& folderKinds) {
    // Two states as a service left them: state.json with QV0001 named "Now", its backup
    // with the state before that change ("Before").
    std::string nowText, beforeText;
    {
        testkit::TempDir scratch;
        tools::CloudService made(configIn(scratch.path()));
        made.loadState();
        const std::string cookie = loginOffline(made);
        ASSERT_EQ(rename(made, cookie, "Before"), 200);
        ASSERT_EQ(rename(made, cookie, "Now"), 200);
        nowText = testkit::readFile(scratch.file("state.json"));
        beforeText = testkit::readFile(scratch.file("state.json.bak"));
    }
    ASSERT_EQ(nameOfQv0001(nowText), "Now");
    ASSERT_EQ(nameOfQv0001(beforeText), "Before");
    const auto bytesOf = [&](Kind k, const std::string& whole) {
        return k == Kind::Whole ? whole : whole.substr(0, whole.size() / 2);  // a write cut short
    };

    const struct {
        Kind state, backup;
        const char* serves;  // the name of QV0001 served; nullptr: the start is refused
        std::vector<std::string> says;          // in the report, either folder
        std::vector<std::string> saysReadOnly;  // in the report, the folder read-only
        const char* backupAfter;  // the backup after the next change: "Now", "Before", "Front" or "" (none)
        const char* backupAfterReadOnly;
    } starts[] = {
        {Kind::Whole, Kind::Whole, "Now", {}, {"cannot be written"}, "Now", "Now"},
        {Kind::Whole, Kind::Damaged, "Now", {"the backup $B cannot be read"}, {"cannot be written"}, "Now", "Now"},
        {Kind::Whole, Kind::Missing, "Now", {}, {"cannot be written"}, "Now", "Now"},
        {Kind::Damaged, Kind::Whole, "Before", {"the state file $S cannot be read", "continuing from the backup $B"},
         {"could not be moved aside", "changes are refused until it can be"}, "Before", "Before"},
        {Kind::Damaged, Kind::Damaged, nullptr, {"no whole state to go on from", "the backup $B cannot be read"},
         {"the state file $S cannot be read and stays where it is"}, nullptr, nullptr},
        {Kind::Damaged, Kind::Missing, nullptr, {"no whole state to go on from (there is no backup"},
         {"the state file $S cannot be read and stays where it is"}, nullptr, nullptr},
        {Kind::Missing, Kind::Whole, "Before", {"the state file $S is missing", "continuing from the backup $B"},
         {"changes are refused until it can be"}, "Before", "Before"},
        {Kind::Missing, Kind::Damaged, nullptr, {"no whole state to go on from", "the backup $B cannot be read"}, {},
         nullptr, nullptr},
        // No state file at all: the seed data, kept at once where it can be, else with the
        // next change once the folder takes it.
        {Kind::Missing, Kind::Missing, "Front", {}, {"the seed data cannot be kept", "cannot be written"}, "Front", ""},
    };
    for (const bool readOnly : folderKinds) {
        for (const auto& c : starts) {
            SCOPED_TRACE(std::string("state.json ") + kindName(c.state) + ", state.json.bak " + kindName(c.backup) +
                         (readOnly ? ", the folder read-only" : ", the folder writable"));
            StateFolder folder(mounted);
            const testkit::TempDir& dir = folder.dir();
            const std::string path = dir.file("state.json"), backup = path + ".bak";
            const std::string stateBytes = bytesOf(c.state, nowText), backupBytes = bytesOf(c.backup, beforeText);
            if (c.state != Kind::Missing) dir.write("state.json", stateBytes);
            if (c.backup != Kind::Missing) dir.write("state.json.bak", backupBytes);
            if (readOnly) folder.setReadOnly(true);

            tools::CloudService service(configIn(dir.path()));
            service.loadState();
            const std::string report = service.stateReport();
            std::vector<std::string> says = c.says;
            if (readOnly) says.insert(says.end(), c.saysReadOnly.begin(), c.saysReadOnly.end());
            for (std::string s : says) {
                for (const auto& [mark, name] : {std::pair<std::string, std::string>{"$S", path}, {"$B", backup}}) {
                    if (const auto at = s.find(mark); at != std::string::npos) s.replace(at, 2, name);
                }
                EXPECT_NE(report.find(s), std::string::npos) << "says \"" << s << "\":\n" << report;
            }
            if (!c.serves) {
                EXPECT_FALSE(service.foundWholeState()) << report;
                EXPECT_NE(report.find("not starting on the seed data while they are there"), std::string::npos) << report;
                EXPECT_EQ(nameOfQv0001(service.stateJson()), "?") << "no seed data";
                // Nothing is written over what was found, now or at any later save.
                service.saveState();
                if (readOnly) folder.setReadOnly(false);
                service.saveState();
                const bool movedAside = c.state == Kind::Damaged && !readOnly;
                EXPECT_EQ(std::filesystem::exists(path), c.state != Kind::Missing && !movedAside);
                if (!movedAside && c.state != Kind::Missing) {
                    EXPECT_EQ(testkit::readFile(path), stateBytes);
                }
                EXPECT_EQ(damagedCopies(dir.path()).size(), movedAside ? 1u : 0u);
                for (const auto& copy : damagedCopies(dir.path())) EXPECT_EQ(testkit::readFile(copy), stateBytes);
                EXPECT_EQ(std::filesystem::exists(backup), c.backup != Kind::Missing);
                if (c.backup != Kind::Missing) {
                    EXPECT_EQ(testkit::readFile(backup), backupBytes);
                }
                continue;
            }
            ASSERT_TRUE(service.foundWholeState()) << report;
            const std::string served = service.stateJson();
            EXPECT_EQ(nameOfQv0001(served), c.serves) << served;
            const std::string cookie = loginOffline(service);
            ASSERT_FALSE(cookie.empty());
            if (readOnly) {
                EXPECT_EQ(rename(service, cookie, "Refused"), 507);
                EXPECT_EQ(service.stateJson(), served);
                folder.setReadOnly(false);
            }
            // The next change: the state served, with the change, is the state file.
            ASSERT_EQ(rename(service, cookie, "Next"), 200);
            const std::string after = testkit::readFile(path);
            EXPECT_EQ(nameOfQv0001(after), "Next") << after;
            std::string expected = served;
            const auto at = expected.find(R"("Name":")" + std::string(c.serves) + "\"");
            ASSERT_NE(at, std::string::npos);
            expected.replace(at, 9 + std::strlen(c.serves), R"("Name":"Next")");
            EXPECT_EQ(service.stateJson(), expected);
            const std::string backupAfter = readOnly ? c.backupAfterReadOnly : c.backupAfter;
            EXPECT_EQ(std::filesystem::exists(backup), !backupAfter.empty());
            if (!backupAfter.empty()) {
                EXPECT_EQ(nameOfQv0001(testkit::readFile(backup)), backupAfter);
            }
            if (c.state == Kind::Damaged) {  // kept aside, never replaced in silence
                ASSERT_EQ(damagedCopies(dir.path()).size(), 1u);
                EXPECT_EQ(testkit::readFile(damagedCopies(dir.path())[0]), stateBytes);
            }
            // What a restart finds is what was answered.
            tools::CloudService again(configIn(dir.path()));
            again.loadState();
            EXPECT_EQ(again.stateJson(), expected);
            EXPECT_EQ(again.stateReport().find("cannot be read"), std::string::npos) << again.stateReport();
        }
    }
}

TEST(StateAtStart, EveryKindOfStateFolderStartsOnlyFromAWholeState) {
    if (std::getenv(kInNamespace)) {  // the test's own mount namespace: real read-only folders
        runStarts(true, {false, true});
        return;
    }
    const bool namespaces = [] {
        ChildProcess probe;
        return probe.start("/usr/bin/unshare", {"-rm", "/bin/true"}) && probe.waitForExit(10000) &&
               probe.exitCode() == 0;
    }();
    if (!namespaces) {
        std::printf("skipped: the read-only folders (no user namespace to mount one in)\n");
        runStarts(false, {false});
        return;
    }
    char self[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    ChildProcess child;
    ASSERT_TRUE(child.start("/usr/bin/unshare", {"-rm", "/usr/bin/env", std::string(kInNamespace) + "=1", self,
                                                 "--gtest_filter=StateAtStart.EveryKindOfStateFolderStartsOnlyFromAWholeState"}));
    std::string out;
    while (child.read(out, 600)) {
    }
    ASSERT_TRUE(child.waitForExit(120000));
    EXPECT_EQ(child.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// A change is answered as done only with a state file in place that reads back as the
// state answered: whatever the clock does (a clock factor out of range, in-process), and
// whatever a value the file would not hold as it is (a job error code beyond what it reads).
TEST(StateReadBack, AChangeAnsweredDoneIsWhatARestartFinds) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        double clockFactor;
        int jobErrorCode;         // given to QV0002's current job first; 0: none
        const char* lengthRight;  // the change is an upload with this length (answered 200); nullptr: a rename
    } cases[] = {
        {"clock factor inf", inf, 0, nullptr},
        {"clock factor -inf", -inf, 0, nullptr},
        {"clock factor nan", std::numeric_limits<double>::quiet_NaN(), 0, nullptr},
        {"clock factor 1e308", 1e308, 0, nullptr},
        {"a job error code the file does not hold", 60, 2000000000, nullptr},
        // Written to its last digit, and read back to the same double, not one next to it.
        {"a length given to the last digit", 0, 0, "13.387664401253275"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir dir;
        tools::CloudServiceConfig config = configIn(dir.path());
        config.clockFactor = c.clockFactor;
        tools::CloudService service(config);
        service.loadState();
        ASSERT_TRUE(service.foundWholeState());
        const std::string cookie = loginOffline(service);
        if (c.jobErrorCode) {
            ASSERT_TRUE(service.failCurrentJob("QV0002", c.jobErrorCode));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the clock moves on
        const std::string kept = testkit::readFile(dir.file("state.json"));
        int status = 0;
        if (c.lengthRight) {
            const std::string zipPath = dir.file("job.gzip");
            ASSERT_TRUE(testkit::writeZip(zipPath, {{"B.gx", testkit::packageBytes()}}));
            const std::string zip = testkit::readFile(zipPath);
            std::filesystem::remove(zipPath);
            const std::string cmd = R"({"Cmd":"CreateJob","Parameters":{"RegistrationCode":"QV0001","GcodeName":"n.gx",)"
                                    R"("EstimateTime":30,"EstimateLengthRight":)" +
                                    std::string(c.lengthRight) + R"(,"EstimateLengthLeft":0,"Compressed":true,"FileSize":)" +
                                    std::to_string(zip.size()) + "}}";
            status = service.answerOffline("/job/create4gcode", cookie, cmd, zip).first;
            EXPECT_EQ(status, 200);
            EXPECT_NE(service.stateJson().find(std::string("\"LengthRight\":") + c.lengthRight), std::string::npos);
            ASSERT_EQ(rename(service, cookie, "Next"), 200);
        } else {
            status = rename(service, cookie, "Next");
            EXPECT_TRUE(status == 200 || status == 507) << status;
        }
        tools::CloudService again(configIn(dir.path()));
        again.loadState();
        EXPECT_EQ(again.stateReport(), "");
        if (status == 200) {
            EXPECT_EQ(nameOfQv0001(again.stateJson()), "Next");
            auto withoutClock = [](std::string state) { return state.substr(state.find(",\"NextJob\"")); };
            EXPECT_EQ(withoutClock(again.stateJson()), withoutClock(service.stateJson()));
        } else {
            EXPECT_EQ(testkit::readFile(dir.file("state.json")), kept) << "the state before stays";
            EXPECT_EQ(nameOfQv0001(service.stateJson()), "Front");
        }
    }
}

// qvcloud refuses start options out of range with a sentence, before it writes anything,
// and starts with those in range.
TEST(StartOptions, QvcloudRefusesOptionsOutOfRange) {
    const auto& certs = testkit::certificates();
    ASSERT_TRUE(certs.ok) << certs.error;
    const struct {
        std::vector<std::string> options;
        const char* says;  // nullptr: it serves
    } cases[] = {
        {{"--clock-factor", "inf"}, "--clock-factor must be a number from 0 to 10000"},
        {{"--clock-factor", "-inf"}, "--clock-factor must be a number from 0 to 10000"},
        {{"--clock-factor", "nan"}, "--clock-factor must be a number from 0 to 10000"},
        {{"--clock-factor", "1e308"}, "--clock-factor must be a number from 0 to 10000"},
        {{"--clock-factor", "-1"}, "--clock-factor must be a number from 0 to 10000"},
        {{"--clock-factor", "60x"}, "--clock-factor must be a number from 0 to 10000"},
        {{"--port", "70000"}, "--port must be a whole number from 0 to 65535"},
        {{"--update-port", "-1"}, "--update-port must be a whole number from 0 to 65535"},
        {{"--clock-factor", "0"}, nullptr},
        {{"--clock-factor", "10000"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        testkit::TempDir folder;
        std::filesystem::copy_file(certs.cert, folder.file("cert.pem"));
        std::filesystem::copy_file(certs.key, folder.file("key.pem"));
        std::vector<std::string> args = {"--state-dir", folder.path(), "--port", "0", "--update-port", "0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ChildProcess qvcloud;
        ASSERT_TRUE(qvcloud.start(QV_BINARY_DIR "/tools/qvcloud", args));
        std::string out;
        for (int i = 0; i < 600 && out.find("update server: ") == std::string::npos; ++i) {
            if (!qvcloud.read(out, 1) && qvcloud.waitForExit(0)) {
                while (qvcloud.read(out, 1)) {
                }
                break;
            }
        }
        if (c.says) {
            EXPECT_NE(out.find(std::string("qvcloud: ") + c.says), std::string::npos) << out;
            ASSERT_TRUE(qvcloud.waitForExit(30000));
            EXPECT_EQ(qvcloud.exitCode(), 1) << out;
            EXPECT_FALSE(std::filesystem::exists(folder.file("state.json")));
        } else {
            EXPECT_NE(out.find("update server: "), std::string::npos) << out;
        }
        qvcloud.stop();
    }
}

}  // namespace
}  // namespace qv
