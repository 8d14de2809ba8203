// What a change costs the kept state: a change refused by its checks copies no printer and
// saves nothing, whatever the size of the state, and one that is kept copies only the printer
// it changes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "standin_kit.h"
#include "testkit/temp_dir.h"
#include "tools/cloud_service.h"

namespace qv {
namespace {

// Returns the inode of the file at path, or 0 when stat fails; a different inode at the same path
// means the path now names another file.
ino_t inodeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The service is never started: each request goes through answerOffline, so no port, certificate
// or client is involved, and loadState builds the state that is saved in dir.
TEST(StateChange, ARefusedChangeCopiesAndSavesNothing) {
    testkit::TempDir dir;
    tools::CloudServiceConfig config;
    config.stateFile = dir.file("state.json");
    config.spoolDir = dir.path();
    config.clockFactor = 0;
    tools::CloudService service(config);
    service.loadState();
    const auto [loginStatus, loginBody] =
        service.answerOffline("/user/login", "", R"({"UserID":"ann@shop.test","Password":"secret12"})");
    ASSERT_EQ(loginStatus, 200);
    // The login answer's text holds a line starting "QVSID="; the cookie runs from there to the
    // next ';'. For example, "...\nQVSID=abc; Path=/" gives "QVSID=abc".
    const auto at = loginBody.find("\nQVSID=");
    ASSERT_NE(at, std::string::npos);
    const std::string cookie = loginBody.substr(at + 1, loginBody.find(';', at) - at - 1);
    const std::string zipPath = dir.file("job.gzip");
    // The package is zipped to a file only to get its bytes; the file is removed, and the bytes
    // are reused for every upload.
    ASSERT_TRUE(testkit::writeZip(zipPath, {{"B.gx", testkit::packageBytes()}}));
    const std::string zip = testkit::readFile(zipPath);
    std::filesystem::remove(zipPath);
    // Only the status is returned, so a refused upload shows up here as 200 and is told apart by
    // the copy counter alone.
    const auto upload = [&](const std::string& code) {
        return service
            .answerOffline("/job/create4gcode", cookie,
                           R"({"Cmd":"CreateJob","Parameters":{"RegistrationCode":")" + code +
                               R"(","GcodeName":"n.gx","EstimateTime":30,"EstimateLengthRight":1,"EstimateLengthLeft":0,)"
                               R"("Compressed":true,"FileSize":)" +
                               std::to_string(zip.size()) + "}}",
                           zip)
            .first;
    };
    // Any status but 200 becomes "HTTP <status>", so the Message check below fails and prints the
    // status instead of an empty body.
    const auto command = [&](const std::string& path, const std::string& cmd, const std::string& params) {
        const auto [status, body] =
            service.answerOffline(path, cookie, "{\"Cmd\":\"" + cmd + "\",\"Parameters\":" + params + "}");
        return status == 200 ? body : "HTTP " + std::to_string(status);
    };
    // Each row is a change the service refuses after its checks, with the Message its answer must
    // carry.
    const struct {
        const char* what;
        const char* path;
        const char* cmd;
        const char* params;
        const char* answer;
    } refusals[] = {
        {"delete an unknown job", "/job/command", "DelJob", R"({"RegistrationCode":"QV0002","JobList":["J9"]})",
         "job_err_state"},
        {"pin an unknown job", "/job/command", "SetSequence", R"({"RegistrationCode":"QV0002","JobList":["J9"]})",
         "job_err_state"},
        {"pause a job not printing", "/job/command", "Pause", R"({"RegistrationCode":"QV0002","JobID":"J2"})",
         "job_err_state"},
        {"resume a job not paused", "/job/command", "resume", R"({"RegistrationCode":"QV0002","JobID":"J1"})",
         "job_err_state"},
        {"cancel another job", "/job/command", "Cancel", R"({"RegistrationCode":"QV0002","JobID":"J9"})",
         "job_err_state"},
        {"a command to an offline printer", "/job/command", "Pause", R"({"RegistrationCode":"TV0003","JobID":"J1"})",
         "job_err_offline"},
        {"a command to another's printer", "/job/command", "DelJob", R"({"RegistrationCode":"QV0005","JobList":["J1"]})",
         "job_err_printer"},
        {"register an unknown code", "/user/printer", "AddPrinter", R"({"PrinterName":"X","RegistrationCode":"QV9999"})",
         "printer_add_err3"},
        {"register another's printer", "/user/printer", "AddPrinter",
         R"({"PrinterName":"X","RegistrationCode":"QV0005"})", "printer_add_err4"},
    };
    // The state text, its inode and the copy count are taken before any refusal; all three must be
    // unchanged after the last one.
    const std::string path = dir.file("state.json");
    const std::string state = testkit::readFile(path);
    const ino_t inode = inodeOf(path);
    const std::uint64_t copies = service.printersCopied();
    // The copy count is checked after each row, so a single refusal that copies a printer is named
    // by its trace.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        const std::string answer = command(r.path, r.cmd, r.params);
        EXPECT_NE(answer.find(std::string("\"Message\":\"") + r.answer + "\""), std::string::npos) << answer;
        EXPECT_EQ(service.printersCopied(), copies);
    }
    EXPECT_EQ(upload("QV0005"), 200);  // answered job_err_printer
    EXPECT_EQ(service.printersCopied(), copies) << "an upload to another's printer";
    // The same inode and the same bytes together show that no save ran during the refusals.
    EXPECT_EQ(inodeOf(path), inode) << "nothing was saved";
    EXPECT_EQ(testkit::readFile(path), state);

    // A change that is kept copies the one printer it changes, each time.
    ASSERT_EQ(upload("QV0001"), 200);
    // The upload to QV0001 is kept, so it copies exactly one printer.
    EXPECT_EQ(service.printersCopied(), copies + 1);
    EXPECT_NE(command("/job/command", "DelJob", R"({"RegistrationCode":"QV0002","JobList":["J2"]})")
                  .find("\"ErrorCode\":200"),
              std::string::npos);
    // The kept DelJob on QV0002 adds one more copy, and the state file at the path is now another
    // file.
    EXPECT_EQ(service.printersCopied(), copies + 2);
    EXPECT_NE(inodeOf(path), inode);
}

}  // namespace
}  // namespace qv
