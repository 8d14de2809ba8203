// The stand-in cloud service as a peer: its request checks catch client faults, its
// refusals, and the state rules of its printers and jobs. Talked to with an independent
// HTTPS client (cpp-httplib), not with the program's own client.

#include <gtest/gtest.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <limits>
#include <regex>

#include "platform/utf.h"
#include "standin_kit.h"

using namespace qv;

namespace {

using CloudServiceTest = testkit::StandInTest;

// Refusals still answer HTTP 200, with the reason as a message in the JSON body: an unknown
// account, a wrong password, and any body that is not exactly the two members in this order with
// string values.
TEST_F(CloudServiceTest, LoginChecksTheAccountThePasswordAndTheBody) {
    const struct {
        const char* body;
        const char* message;
    } refusals[] = {
        {R"({"UserID":"nobody@shop.test","Password":"secret12"})", "server_user_err1"},
        {R"({"UserID":"ann@shop.test","Password":"secret13"})", "server_user_err2"},
        {R"({"Password":"secret12","UserID":"ann@shop.test"})", "server_user_err3"},  // member order
        {R"({"UserID":"ann@shop.test","Password":12345678})", "server_user_err3"},
        // The right password with more after a NUL: never read as a C string up to the NUL.
        {R"({"UserID":"ann@shop.test","Password":"secret12\u0000x"})", "server_user_err3"},
        {R"({"UserID":"ann@shop.test","Password":"secret12","Extra":1})", "server_user_err3"},
        {R"(UserID=ann@shop.test&Password=secret12)", "server_user_err3"},
        {"", "server_user_err3"},
    };
    for (const auto& r : refusals) {
        // post is expected to pick up a session from the reply; each refusal must leave it empty.
        const auto [status, body] = post("/user/login", r.body);
        EXPECT_EQ(status, 200) << r.body;
        EXPECT_NE(body.find(std::string("\"Message\":\"") + r.message + "\""), std::string::npos) << r.body << body;
        EXPECT_EQ(body.find("\"ErrorCode\":200"), std::string::npos);
        EXPECT_TRUE(session.empty());
    }

    // Sent through the raw client with a text/plain type to read the Set-Cookie header itself and
    // to show that the content type does not matter for login.
    auto reply = client()->Post("/user/login", R"({"UserID":"ann@shop.test","Password":"secret12"})", "text/plain");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, R"({"ErrorCode":200,"NickName":"Ann"})");
    const std::string cookie = reply->get_header_value("Set-Cookie");
    // The session cookie is 32 lowercase hex digits, marked HttpOnly and Secure, for the whole
    // path.
    EXPECT_TRUE(std::regex_match(cookie, std::regex("QVSID=[0-9a-f]{32}; Path=/; HttpOnly; Secure"))) << cookie;
    // The service's record of requests must not hold the password text, not even for the refused
    // logins above.
    for (const auto& rec : service->requests()) EXPECT_EQ(rec.body.find("secret1"), std::string::npos);

    // The all-digits account logs in the same way.
    session.clear();
    // An account name made only of digits is not confused with a number.
    login("13800000000", "secret34");
    EXPECT_FALSE(session.empty());
}

TEST_F(CloudServiceTest, EveryCommandButLoginNeedsTheCookie) {
    // Without a session, each command path and logout give the same message.
    EXPECT_EQ(message(command("/user/printer", "GetPrinterList", "{}")), "server_user_err5");
    EXPECT_EQ(message(command("/job/command", "GetJobList", R"({"RegistrationCode":"QV0001"})")), "server_user_err5");
    auto [status, body] = post("/user/logout", "");
    EXPECT_NE(body.find("server_user_err5"), std::string::npos);

    login();
    EXPECT_EQ(errorCode(command("/user/printer", "GetPrinterList", "{}")), 200);
    std::tie(status, body) = post("/user/logout", "");
    EXPECT_EQ(body, R"({"ErrorCode":200})");
    EXPECT_EQ(message(command("/user/printer", "GetPrinterList", "{}")), "server_user_err5");
    // Logout ends the session, so a second one is refused like any call without a cookie.
    std::tie(status, body) = post("/user/logout", "");  // a second logout
    EXPECT_NE(body.find("server_user_err5"), std::string::npos);
}

// Faults in the command envelope get a 400 with a fixed body, and the recorded problem names the
// fault: member order, missing or extra members, wrong types, unknown command names and text that
// is not JSON.
TEST_F(CloudServiceTest, EnvelopeFaultsAreRefusedAsBadRequests) {
    login();
    const struct {
        const char* path;
        const char* body;
        const char* problem;  // a word of the recorded problem
    } faults[] = {
        {"/user/printer", R"({"Parameters":{},"Cmd":"GetPrinterList"})", "member"},
        {"/user/printer", R"({"Cmd":"GetPrinterList","Parameters":{},"Tag":"x"})", "members"},
        {"/user/printer", R"({"Cmd":"GetPrinterList","Parameters":[]})", "wrong type"},
        {"/user/printer", R"({"Cmd":"GetPrinterList"})", "members"},
        {"/user/printer", R"({"Cmd":"getPrinterList","Parameters":{}})", "unknown command"},
        {"/user/printer", R"({"Cmd":"GetPrinterList","Parameters":{"RegistrationCode":"QV0001"}})", "members"},
        {"/user/printer", R"({"Cmd":"AddPrinter","Parameters":{"RegistrationCode":"QV1001","PrinterName":"x"}})", "member"},
        {"/job/command", R"({"Cmd":"Resume","Parameters":{"RegistrationCode":"QV0001","JobID":""}})", "unknown command"},
        {"/job/command", R"({"Cmd":"GetJobList","Parameters":{"RegistrationCode":1}})", "wrong type"},
        {"/job/command", R"({"Cmd":"DelJob","Parameters":{"RegistrationCode":"QV0002","JobList":["J2","J1"]}})", "wrong type"},
        {"/job/command", R"({"Cmd":"DelJob","Parameters":{"RegistrationCode":"QV0002","JobList":"J2"}})", "wrong type"},
        {"/job/command", R"({"Cmd":"Pause","Parameters":{"JobID":"J1","RegistrationCode":"QV0002"}})", "member"},
        {"/job/command", "not json", "not JSON"},
    };
    for (const auto& f : faults) {
        // Cleared first, so the only recorded request is this one.
        service->clearRequests();
        const auto [status, body] = post(f.path, f.body);
        EXPECT_EQ(status, 400) << f.body;
        EXPECT_EQ(body, R"({"ErrorCode":400,"Message":"server_bad_request"})");
        ASSERT_EQ(service->requests().size(), 1u);
        EXPECT_NE(service->requests()[0].problem.find(f.problem), std::string::npos)
            << f.body << " -> " << service->requests()[0].problem;
    }
    // Unknown paths and other methods: 404.
    EXPECT_EQ(post("/user/printers", R"({"Cmd":"GetPrinterList","Parameters":{}})").first, 404);
    auto reply = client()->Get("/user/printer");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
}

// Checks the four seed printers, one of each state, then registration by code.
TEST_F(CloudServiceTest, SeedPrintersAndTheirRegistration) {
    login();
    auto list = command("/user/printer", "GetPrinterList", "{}");
    ASSERT_TRUE(list["PrinterList"].IsArray());
    std::map<std::string, const rapidjson::Value*> byCode;
    // The printers are indexed by registration code, so the checks below do not depend on the
    // list's order.
    for (const auto& p : list["PrinterList"].GetArray()) byCode[p["RegistrationCode"].GetString()] = &p;
    ASSERT_EQ(byCode.size(), 4u);
    const auto& ready = *byCode["QV0001"];
    EXPECT_STREQ(ready["PrinterStatus"].GetString(), "ready");
    EXPECT_STREQ(ready["JobID"].GetString(), "");
    const auto& busy = *byCode["QV0002"];
    EXPECT_STREQ(busy["PrinterStatus"].GetString(), "busy");
    EXPECT_DOUBLE_EQ(busy["PrintProgress"].GetDouble(), 0.25);
    // The printer reports Duration in minutes left, as the existing comment works out.
    EXPECT_EQ(busy["Duration"].GetInt(), 90);  // 120 minutes, a quarter done
    EXPECT_EQ(busy["JobsCount"].GetInt(), 2);
    EXPECT_STREQ(busy["FirstJobID"].GetString(), "J1");
    EXPECT_STREQ((*byCode["TV0003"])["PrinterStatus"].GetString(), "offline");
    EXPECT_STRNE((*byCode["TV0003"])["PrinterType"].GetString(), "QUORVEL1");
    // Busy with an empty JobID: a job of the printer's own, not one sent through the service.
    const auto& local = *byCode["QV0004"];
    EXPECT_STREQ(local["PrinterStatus"].GetString(), "busy");
    EXPECT_STREQ(local["JobID"].GetString(), "");
    // Member kinds the client relies on.
    EXPECT_TRUE(busy["CurTemps"].IsArray() && busy["CurTemps"].Size() == 2 && busy["CurTemps"][0].IsInt());
    EXPECT_TRUE(busy["PlatformHeatable"].IsBool());
    EXPECT_TRUE(busy["MaterialList"].IsArray());

    const struct {
        const char* code;
        int errorCode;
        const char* message;
    } adds[] = {{"ZZ9999", 404, "printer_add_err3"}, {"QV0005", 403, "printer_add_err4"}, {"QV1001", 200, ""}};
    for (const auto& a : adds) {
        auto r = command("/user/printer", "AddPrinter",
                         std::string(R"({"PrinterName":"New one","RegistrationCode":")") + a.code + "\"}");
        EXPECT_EQ(errorCode(r), a.errorCode) << a.code;
        EXPECT_EQ(message(r), a.message);
    }
    list = command("/user/printer", "GetPrinterList", "{}");
    // The added printer comes last in the list.
    EXPECT_EQ(list["PrinterList"].Size(), 5u);
    EXPECT_STREQ(list["PrinterList"][4]["PrinterName"].GetString(), "New one");
}

// Bodies a client could send to hurt the service: each gets a 400 with the bad-request
// word (no session needed), and the service answers the next client as before.
TEST_F(CloudServiceTest, HostileBodiesAreAnsweredBadRequestAndTheServiceKeepsServing) {
    // The first body is far over the 65536-byte limit, the second is under it but nested far
    // deeper than the parser allows, and the third is over the limit through one long string.
    const std::string million(1000000, '[');
    const std::string deep(60000, '[');  // under the size limit, far over the depth limit
    const std::string longName = R"({"UserID":")" + std::string(70000, 'a') + R"(","Password":"x"})";
    const struct {
        const char* what;
        const std::string& body;
        const char* problem;
    } bodies[] = {
        {"a million brackets", million, "body larger than 65536 bytes"},
        {"sixty thousand brackets", deep, "body nested too deep"},
        {"a long user name", longName, "body larger than 65536 bytes"},
    };
    // Every path applies the same checks, login and logout included, without a session.
    for (const char* path : {"/user/login", "/user/printer", "/job/command", "/user/logout"}) {
        for (const auto& b : bodies) {
            SCOPED_TRACE(std::string(path) + ": " + b.what);
            service->clearRequests();
            const auto [status, body] = post(path, b.body);
            EXPECT_EQ(status, 400);
            EXPECT_EQ(body, R"({"ErrorCode":400,"Message":"server_bad_request"})");
            ASSERT_EQ(service->requests().size(), 1u);
            // Logout refuses any body before reading it as JSON.
            if (std::string(path) != "/user/logout" || b.body.size() > 65536) {
                EXPECT_EQ(service->requests().back().problem, b.problem);
            }
        }
    }
    // A body that never ends is cut off at the limit; the client sees its connection end.
    service->clearRequests();
    // The content provider keeps writing 4096-byte chunks and never ends the body, so the service
    // must stop reading at the limit.
    auto endless = client()->Post(
        "/user/printer",
        [](size_t, httplib::DataSink& sink) {
            // Static, so the chunk is built once and stays valid across calls.
            static const std::string chunk(4096, '[');
            return sink.write(chunk.data(), chunk.size());
        },
        "application/json");
    ASSERT_FALSE(service->requests().empty());
    EXPECT_EQ(service->requests().back().problem, "body larger than 65536 bytes");
    // The connection may close before an answer arrives, so the status is checked only when a
    // reply came.
    if (endless) {
        EXPECT_EQ(endless->status, 400);
    }

    // A normal login and command afterwards show the service still answers.
    login();
    EXPECT_EQ(errorCode(command("/user/printer", "GetPrinterList", "{}")), 200);
}

// Uploads a job the way the program does; returns the reply and the recorded problem.
struct UploadResult {
    // Zero when no reply arrived at all.
    int status = 0;
    std::string body, problem;
};

class UploadTest : public testkit::StandInTest {
protected:
    // The JSON of a CreateJob command. extra is spliced in after FileSize, inside Parameters and
    // before the closing braces.
    std::string createJob(const std::string& code, const std::string& name, std::size_t fileSize,
                          const std::string& extra = "") {
        return R"({"Cmd":"CreateJob","Parameters":{"RegistrationCode":")" + code + R"(","GcodeName":")" + name +
               R"(","EstimateTime":30.5,"EstimateLengthRight":2.5,"EstimateLengthLeft":0,"Compressed":true,"FileSize":)" +
               std::to_string(fileSize) + extra + "}}";
    }
    // Posts the parts with the current session cookie. The record is cleared first, so the last
    // recorded problem belongs to this upload.
    UploadResult upload(const httplib::MultipartFormDataItems& items) {
        service->clearRequests();
        httplib::Headers headers{{"Cookie", "QVSID=" + session}};
        auto r = client()->Post("/job/create4gcode", headers, items);
        UploadResult out;
        if (!r) return out;
        out.status = r->status;
        out.body = r->body;
        if (!service->requests().empty()) out.problem = service->requests().back().problem;
        return out;
    }
    // Every call writes job.gzip in the test's directory anew, then reads the bytes back.
    std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
        const std::string path = dir.file("job.gzip");
        EXPECT_TRUE(testkit::writeZip(path, entries));
        return testkit::readFile(path);
    }
};

class SmallPackageLimit : public UploadTest {
protected:
    // 1 << 20 is 1048576 bytes, the limit named in the expected problem.
    void configure(tools::CloudServiceConfig& config) override { config.modelDataLimit = 1 << 20; }
};

TEST_F(SmallPackageLimit, APackageOverTheLimitIsRefusedWithoutReadingItAll) {
    login();
    const int jobs = service->jobCount();
    // 2 << 20 bytes is twice the limit.
    const std::string big(2 << 20, 'z');
    const UploadResult r = upload({{"Cmd", createJob("QV0001", "N.gx", big.size()), "", ""},
                                   {"ModelData", big, "N.gzip", "application/octet-stream"}});
    EXPECT_EQ(r.problem, "ModelData larger than 1048576 bytes");
    EXPECT_EQ(r.status, 400);
    // The job count is unchanged: the refused upload created no job.
    EXPECT_EQ(service->jobCount(), jobs);
    login();  // still serving
}

TEST_F(UploadTest, PartsSizesAndThePackageAreChecked) {
    login();
    const std::string zip = zipOf({{"B.gx", testkit::packageBytes(5000, 300)}});
    const std::string bmp = "BM" + std::string(100, 'x');
    using Items = httplib::MultipartFormDataItems;
    auto part = [](const char* name, const std::string& content, const char* file, const char* type) {
        return httplib::MultipartFormData{name, content, file, type};
    };
    const std::string good = createJob("QV0001", "N.gx", zip.size());
    const struct {
        const char* what;
        Items items;
        const char* problem;  // empty: accepted
    } cases[] = {
        // The entry name differs from GcodeName by design; the thumbnail is optional.
        {"accepted with thumbnail", {part("Cmd", good, "", ""), part("ModelData", zip, "N.gzip", "application/octet-stream"),
                                     part("Thumb", bmp, "t.bmp", "Image/bmp")}, ""},
        {"accepted without thumbnail", {part("Cmd", good, "", ""), part("ModelData", zip, "N.gzip", "application/octet-stream")}, ""},
        {"file size", {part("Cmd", createJob("QV0001", "N.gx", zip.size() + 1), "", ""),
                       part("ModelData", zip, "N.gzip", "application/octet-stream")}, "bytes received"},
        {"name", {part("Cmd", createJob("QV0001", "N.g", zip.size()), "", ""),
                  part("ModelData", zip, "N.gzip", "application/octet-stream")}, ".gx"},
        {"model type", {part("Cmd", good, "", ""), part("ModelData", zip, "N.gzip", "application/zip")}, "content type"},
        {"thumb type", {part("Cmd", good, "", ""), part("ModelData", zip, "N.gzip", "application/octet-stream"),
                        part("Thumb", bmp, "t.bmp", "image/png")}, "Thumb"},
        {"thumb bytes", {part("Cmd", good, "", ""), part("ModelData", zip, "N.gzip", "application/octet-stream"),
                         part("Thumb", "\x89PNG", "t.bmp", "Image/bmp")}, "bitmap"},
        {"order", {part("ModelData", zip, "N.gzip", "application/octet-stream"), part("Cmd", good, "", "")}, "order"},
        {"member type", {part("Cmd", createJob("QV0001", "N.gx", zip.size()).replace(
                                            good.find("\"EstimateLengthLeft\":0"), 22, "\"EstimateLengthLeft\":0.5"), "", ""),
                         part("ModelData", zip, "N.gzip", "application/octet-stream")}, "wrong type"},
        {"command", {part("Cmd", good.substr(0, 8) + "createjob" + good.substr(17), "", ""),
                     part("ModelData", zip, "N.gzip", "application/octet-stream")}, "unknown command"},
        // A size below 0 is no size: refused as a member of the wrong type (once an
        // assertion of the JSON library, which ended the service).
        {"negative file size", {part("Cmd", std::regex_replace(good, std::regex("\"FileSize\":[0-9]+"), "\"FileSize\":-1"), "", ""),
                                part("ModelData", zip, "N.gzip", "application/octet-stream")}, "\"FileSize\" has the wrong type"},

    };
    // An empty problem marks a case that must be accepted and given a JobID that starts with J.
    for (const auto& c : cases) {
        const UploadResult r = upload(c.items);
        if (std::string(c.problem).empty()) {
            EXPECT_EQ(r.status, 200) << c.what << ": " << r.problem;
            EXPECT_NE(r.body.find("\"JobID\":\"J"), std::string::npos) << c.what << r.body;
        } else {
            EXPECT_EQ(r.status, 400) << c.what;
            EXPECT_NE(r.problem.find(c.problem), std::string::npos) << c.what << " -> " << r.problem;
        }
    }

    // The zip must hold exactly one package.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        const char* problem;
    } zips[] = {
        {"two entries", {{"a.gx", testkit::packageBytes()}, {"b.gx", testkit::packageBytes()}}, "exactly one"},
        {"bare G-code", {{"a.gx", "G1 X0 Y0\n" + std::string(100, ';')}}, "header"},
        {"offset past the end", {{"a.gx", testkit::packageBytes(10).replace(24, 1, "\xFF")}}, "offsets"},
    };
    for (const auto& z : zips) {
        const std::string bytes = zipOf(z.entries);
        const UploadResult r = upload({part("Cmd", createJob("QV0001", "N.gx", bytes.size()), "", ""),
                                       part("ModelData", bytes, "N.gzip", "application/octet-stream")});
        EXPECT_EQ(r.status, 400) << z.what;
        EXPECT_NE(r.problem.find(z.problem), std::string::npos) << z.what << " -> " << r.problem;
    }
    // FileSize 9 matches the 9 bytes of "not a zip", so only the zip check can refuse it.
    const UploadResult notZip = upload({part("Cmd", createJob("QV0001", "N.gx", 9), "", ""),
                                        part("ModelData", "not a zip", "N.gzip", "application/octet-stream")});
    EXPECT_NE(notZip.problem.find("not a zip"), std::string::npos);

    // A printer of another account takes no jobs.
    const UploadResult foreign = upload({part("Cmd", createJob("QV0005", "N.gx", zip.size()), "", ""),
                                         part("ModelData", zip, "N.gzip", "application/octet-stream")});
    EXPECT_NE(foreign.body.find("job_err_printer"), std::string::npos);

    // The reading ends at a fourth part: a body of ten thousand small parts costs no more
    // than one of four.
    Items many = {part("Cmd", good, "", ""), part("ModelData", zip, "N.gzip", "application/octet-stream"),
                  part("Thumb", bmp, "t.bmp", "Image/bmp")};
    // 10000 extra parts after the three real ones.
    for (int i = 0; i < 10000; ++i) many.push_back(part(("Extra" + std::to_string(i)).c_str(), "x", "", ""));
    const UploadResult tooMany = upload(many);
    EXPECT_EQ(tooMany.problem, "too many parts");
    ASSERT_FALSE(service->requests().empty());
    // Only the three parts read before the fourth are recorded.
    EXPECT_EQ(service->requests().back().parts.size(), 3u);

    // No upload, taken or refused, left a file behind in the spool folder.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().filename().string().find("qvupload"), std::string::npos) << e.path();
    }
}

// The printer's state over its jobs' lives, with the clock stepped by the test.
class JobStateTest : public UploadTest {
protected:
    // Sends a job to QV0001 with the estimate in minutes and returns its JobID, or "" when the
    // reply has none. The error code is checked as well.
    std::string send(const char* name, double estimate) {
        const std::string zip = zipOf({{"B.gx", testkit::packageBytes()}});
        const std::string cmd = R"({"Cmd":"CreateJob","Parameters":{"RegistrationCode":"QV0001","GcodeName":")" +
                                std::string(name) + R"(","EstimateTime":)" + std::to_string(estimate) +
                                R"(,"EstimateLengthRight":2.5,"EstimateLengthLeft":0,"Compressed":true,"FileSize":)" +
                                std::to_string(zip.size()) + "}}";
        const UploadResult r = upload({{"Cmd", cmd, "", ""}, {"ModelData", zip, "N.gzip", "application/octet-stream"}});
        rapidjson::Document doc;
        doc.Parse(r.body.c_str());
        EXPECT_EQ(errorCode(doc), 200) << r.body << r.problem;
        return doc.IsObject() && doc.HasMember("JobID") ? doc["JobID"].GetString() : "";
    }
    // The entry is copied with the new document's own allocator, because the list's document is
    // gone when the function returns.
    rapidjson::Document printer() {
        auto list = command("/user/printer", "GetPrinterList", "{}");
        rapidjson::Document out;
        for (auto& p : list["PrinterList"].GetArray()) {
            if (std::string(p["RegistrationCode"].GetString()) == "QV0001") out.CopyFrom(p, out.GetAllocator());
        }
        return out;
    }
    int jobCommand(const char* cmd, const std::string& id) {
        return errorCode(command("/job/command", cmd, R"({"RegistrationCode":"QV0001","JobID":")" + id + "\"}"));
    }
    std::vector<std::pair<std::string, std::string>> jobs() {
        auto list = command("/job/command", "GetJobList", R"({"RegistrationCode":"QV0001"})");
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& j : list["JobList"].GetArray()) out.emplace_back(j["JobID"].GetString(), j["JobStatus"].GetString());
        return out;
    }
};

// The clock is stepped by hand through download, printing, pause and completion.
TEST_F(JobStateTest, AJobGoesFromPendingThroughPrintingToCompleted) {
    login();
    const std::string a = send("a.gx", 10), b = send("b.gx", 20);
    auto p = printer();
    EXPECT_STREQ(p["PrinterStatus"].GetString(), "ready");
    EXPECT_STREQ(p["JobID"].GetString(), "");
    EXPECT_STREQ(p["FirstJobID"].GetString(), a.c_str());
    EXPECT_STREQ(p["FirstJobStatus"].GetString(), "pending");
    EXPECT_EQ(p["JobsCount"].GetInt(), 2);
    // Pause answers 409 while nothing is printing.
    EXPECT_EQ(jobCommand("Pause", ""), 409);  // nothing prints

    // Pin b to the top; the reply carries the new queue.
    auto seq = command("/job/command", "SetSequence", R"({"RegistrationCode":"QV0001","JobList":[")" + b + "\"]}");
    ASSERT_EQ(errorCode(seq), 200);
    EXPECT_STREQ(seq["JobList"][0]["JobID"].GetString(), b.c_str());

    // The ready printer's empty job id starts the head of the queue.
    EXPECT_EQ(jobCommand("resume", ""), 200);
    p = printer();
    EXPECT_STREQ(p["PrinterStatus"].GetString(), "busy");
    EXPECT_STREQ(p["JobID"].GetString(), b.c_str());
    EXPECT_STREQ(p["JobStatus"].GetString(), "downloading");
    EXPECT_STREQ(p["GcodeName"].GetString(), "b.gx");
    EXPECT_DOUBLE_EQ(p["DownloadProgress"].GetDouble(), 0.0);
    EXPECT_EQ(p["CurTemps"][0].GetInt(), 25);
    // The job list follows every step, those of the clock included.
    EXPECT_EQ(jobs(), (std::vector<std::pair<std::string, std::string>>{{b, "downloading"}, {a, "pending"}}));

    service->advanceClock(30);
    p = printer();
    // After 30 seconds the download is half done.
    EXPECT_DOUBLE_EQ(p["DownloadProgress"].GetDouble(), 0.5);
    EXPECT_EQ(p["CurTemps"][0].GetInt(), 85);
    EXPECT_EQ(p["PlatformCurTemp"].GetInt(), 60);  // heatable platform, at its target
    EXPECT_EQ(p["TargetTemps"][0].GetInt(), 210);

    service->advanceClock(30 + 5 * 60);  // downloaded, then 5 of 20 minutes printed
    p = printer();
    EXPECT_STREQ(p["JobStatus"].GetString(), "printing");
    EXPECT_DOUBLE_EQ(p["PrintProgress"].GetDouble(), 0.25);
    // 5 of 20 minutes printed leave 15 minutes.
    EXPECT_EQ(p["Duration"].GetInt(), 15);
    EXPECT_EQ(jobs(), (std::vector<std::pair<std::string, std::string>>{{b, "printing"}, {a, "pending"}}));
    EXPECT_EQ(p["CurTemps"][0].GetInt(), 210);

    EXPECT_EQ(jobCommand("Pause", b), 200);
    // Ten paused minutes do not move the progress.
    service->advanceClock(600);
    p = printer();
    EXPECT_STREQ(p["JobStatus"].GetString(), "paused");
    EXPECT_DOUBLE_EQ(p["PrintProgress"].GetDouble(), 0.25);
    // A job that is already paused cannot be paused again.
    EXPECT_EQ(jobCommand("Pause", b), 409);
    EXPECT_EQ(jobCommand("resume", b), 200);
    // 5 minutes plus 451 seconds of 20 minutes printed leave 449 seconds, which round up to 8
    // minutes.
    service->advanceClock(7.5 * 60 + 1);
    p = printer();
    EXPECT_STREQ(p["JobStatus"].GetString(), "printing");
    EXPECT_EQ(p["Duration"].GetInt(), 8);  // 7.5 minutes and a second left, rounded up
    EXPECT_EQ(jobs(), (std::vector<std::pair<std::string, std::string>>{{b, "printing"}, {a, "pending"}}));
    // The job that is printing cannot be deleted.
    EXPECT_EQ(errorCode(command("/job/command", "DelJob", R"({"RegistrationCode":"QV0001","JobList":[")" + b + "\"]}")),
              409);

    // 15 minutes is more than the 449 seconds left, so the job completes and the printer is ready
    // again.
    service->advanceClock(15 * 60);
    p = printer();
    EXPECT_STREQ(p["PrinterStatus"].GetString(), "ready");
    EXPECT_STREQ(p["JobID"].GetString(), "");
    EXPECT_EQ(p["JobsCount"].GetInt(), 1);
    // A finished job starts nothing: the next one waits.
    EXPECT_EQ(jobs(), (std::vector<std::pair<std::string, std::string>>{{a, "pending"}, {b, "completed"}}));
}

// Numbers that end as ints in the printer list (the whole minutes left, the temperatures)
// stay within an int whatever the estimate sent (1e300) or the numbers a state file holds
// (an estimate of 1e12, a start far in the future or past): the sanitizer build ends the
// test at any conversion out of range.
TEST_F(JobStateTest, HugeEstimatesAndStoredNumbersAreListedWithinAnInt) {
    constexpr int kIntMax = std::numeric_limits<int>::max();
    // Each check expects a printing job with a whole number of minutes left of at least
    // leastMinutesLeft, an estimate within an int, and both temperatures between 25 and 210.
    auto expectSane = [&](const char* when, int leastMinutesLeft) {
        SCOPED_TRACE(when);
        auto p = printer();
        ASSERT_TRUE(p.IsObject() && p.HasMember("Duration"));
        EXPECT_STREQ(p["JobStatus"].GetString(), "printing");
        ASSERT_TRUE(p["Duration"].IsInt());
        EXPECT_GE(p["Duration"].GetInt(), leastMinutesLeft);  // a long time left, not a negative
        EXPECT_LE(p["EstimateTime"].GetDouble(), kIntMax);
        for (int i = 0; i < 2; ++i) {
            EXPECT_GE(p["CurTemps"][i].GetInt(), 25);
            EXPECT_LE(p["CurTemps"][i].GetInt(), 210);
        }
    };
    login();
    const std::string zip = zipOf({{"B.gx", testkit::packageBytes()}});
    // 1e300 for the estimate and the right length, far beyond any int.
    const std::string cmd = R"({"Cmd":"CreateJob","Parameters":{"RegistrationCode":"QV0001","GcodeName":"huge.gx",)"
                            R"("EstimateTime":1e300,"EstimateLengthRight":1e300,"EstimateLengthLeft":0,"Compressed":true,)"
                            R"("FileSize":)" + std::to_string(zip.size()) + "}}";
    const UploadResult r = upload({{"Cmd", cmd, "", ""}, {"ModelData", zip, "N.gzip", "application/octet-stream"}});
    ASSERT_EQ(r.status, 200) << r.body << r.problem;
    EXPECT_EQ(jobCommand("resume", ""), 200);
    service->advanceClock(120);  // downloaded, printing
    expectSane("as sent", 1000000000);
    // The service is stopped and set up again on the same state file, so the session is cleared
    // and login repeated.
    service->stop();
    SetUp();  // a new service on the same state file
    session.clear();
    login();
    expectSane("after a restart", 1000000000);

    const struct {
        const char* what;
        double estimate, started;
        int leastMinutesLeft;
    } stored[] = {
        {"an estimate of 1e12", 1e12, 0, 1000000000},
        {"a start far in the future", 30, 1e12, 30},
        {"an estimate of 1e12 begun long ago", 1e12, -1e10, 1000000000},
    };
    // Each row edits the first job of QV0001, the only one sent, in the state file while the
    // service is stopped, then starts a new service on the edited file.
    for (const auto& row : stored) {
        SCOPED_TRACE(row.what);
        service->stop();
        rapidjson::Document state;
        state.Parse(testkit::readFile(dir.file("state.json")).c_str());
        ASSERT_TRUE(state.IsObject());
        for (auto& printer : state["Printers"].GetArray()) {
            if (std::string(printer["Code"].GetString()) != "QV0001") continue;
            auto& job = printer["Jobs"][0];
            job["Estimate"].SetDouble(row.estimate);
            job["Started"].SetDouble(row.started);
            job["Status"].SetString("printing");
        }
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        state.Accept(writer);
        dir.write("state.json", text.GetString());
        SetUp();
        session.clear();
        login();
        expectSane(row.what, row.leastMinutesLeft);
    }
}

TEST_F(JobStateTest, CancelErrorAndOfflineRules) {
    login();
    // Two jobs with a 10-minute estimate each.
    const std::string a = send("a.gx", 10), b = send("b.gx", 10);
    EXPECT_EQ(jobCommand("resume", a), 200);
    EXPECT_EQ(jobCommand("Cancel", b), 409);  // not the current job
    EXPECT_EQ(jobCommand("Cancel", a), 200);
    auto p = printer();
    EXPECT_STREQ(p["PrinterStatus"].GetString(), "ready");
    EXPECT_STREQ(p["FirstJobID"].GetString(), b.c_str());
    EXPECT_STREQ(p["FirstJobStatus"].GetString(), "pending");
    EXPECT_EQ(jobs(), (std::vector<std::pair<std::string, std::string>>{{b, "pending"}, {a, "canceled"}}));

    EXPECT_EQ(jobCommand("resume", ""), 200);
    service->advanceClock(120);
    // 120 seconds in, the current job is made to fail with error code 17.
    ASSERT_TRUE(service->failCurrentJob("QV0001", 17));
    p = printer();
    EXPECT_STREQ(p["PrinterStatus"].GetString(), "ready");
    EXPECT_EQ(p["JobErrorCode"].GetInt(), 17);
    EXPECT_STREQ(p["FirstJobID"].GetString(), b.c_str());
    EXPECT_STREQ(p["FirstJobStatus"].GetString(), "error");
    EXPECT_EQ(jobCommand("resume", ""), 409);  // a finished head starts nothing

    // Deleting a finished job removes it from the list.
    EXPECT_EQ(errorCode(command("/job/command", "DelJob", R"({"RegistrationCode":"QV0001","JobList":[")" + a + "\"]}")),
              200);
    EXPECT_EQ(jobs().size(), 1u);

    // Offline and foreign printers.
    auto offline = command("/job/command", "resume", R"({"RegistrationCode":"TV0003","JobID":""})");
    // An offline printer refuses job commands with its own message.
    EXPECT_EQ(message(offline), "job_err_offline");
    auto foreign = command("/job/command", "GetJobList", R"({"RegistrationCode":"QV0005"})");
    EXPECT_EQ(message(foreign), "job_err_printer");

    // A printer's own job (empty id) is canceled with the empty id.
    auto local = command("/job/command", "Cancel", R"({"RegistrationCode":"QV0004","JobID":""})");
    EXPECT_EQ(errorCode(local), 200);
}

TEST_F(CloudServiceTest, InjectedFaultsReplaceTheAnswerOnce) {
    login();
    // Each fault here applies to one request only. The first replaces the reply body with a canned
    // one in which ErrorCode is a string.
    service->injectFault({"/user/printer", 0, tools::CloudService::cannedBody(tools::CannedBody::ErrorCodeAsString), 0, false, 1});
    EXPECT_EQ(post("/user/printer", R"({"Cmd":"GetPrinterList","Parameters":{}})").second, R"({"ErrorCode":"200"})");
    // A status without a body makes the service answer 502.
    service->injectFault({"/user/printer", 502, "", 0, false, 1});
    EXPECT_EQ(post("/user/printer", R"({"Cmd":"GetPrinterList","Parameters":{}})").first, 502);
    // With the flag set and no path given, the next request gets no answer at all, which post
    // reports as -1.
    service->injectFault({"", 0, "", 0, true, 1});
    EXPECT_EQ(post("/user/printer", R"({"Cmd":"GetPrinterList","Parameters":{}})").first, -1);
    // Once the three faults are used up, the next command is answered normally.
    EXPECT_EQ(errorCode(command("/user/printer", "GetPrinterList", "{}")), 200);  // used up

    // The canned bodies are what their names say.
    for (auto kind : {tools::CannedBody::NotJson, tools::CannedBody::EmptyArray}) {
        rapidjson::Document doc;
        doc.Parse(tools::CloudService::cannedBody(kind).c_str());
        // Either the body does not parse or it is not an object.
        EXPECT_TRUE(doc.HasParseError() || !doc.IsObject());
    }
    std::u16string ignored;
    // The strict decoder rejects this canned body as UTF-8.
    EXPECT_FALSE(utf::decodeUtf8Strict(tools::CloudService::cannedBody(tools::CannedBody::BadUtf8Names), ignored));
}

// Same fixture as the upload tests: a service on the test directory's state file.
class StateFileTest : public UploadTest {};

// Every write keeps the state it replaces as the backup.
TEST_F(StateFileTest, TheBackupHoldsTheStateBeforeTheLastChange) {
    login();
    ASSERT_EQ(errorCode(command("/user/printer", "AddPrinter", R"({"PrinterName":"Added","RegistrationCode":"QV1001"})")),
              200);
    EXPECT_NE(testkit::readFile(dir.file("state.json")).find("Added"), std::string::npos);
    EXPECT_EQ(testkit::readFile(dir.file("state.json.bak")).find("Added"), std::string::npos);
    // Neither temporary file is left behind after the write.
    EXPECT_FALSE(std::filesystem::exists(dir.file("state.json.tmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("state.json.bak.tmp")));
}

// A state file that cannot be read is never replaced in silence: it is kept under a name of
// its own, the report says so, and the service goes on from the last good state (the
// backup). Without a whole state to go on from it does not start, and never on the seed
// data while a damaged copy or an unreadable backup is there.
TEST_F(StateFileTest, ADamagedStateFileIsKeptAsideAndReported) {
    login();
    ASSERT_EQ(errorCode(command("/user/printer", "AddPrinter", R"({"PrinterName":"Added","RegistrationCode":"QV1001"})")),
              200);
    service->stop();
    EXPECT_EQ(service->stateReport(), "");
    const std::string damaged = "{\"Accounts\":[{\"UserID\":\"ann@shop.test\",";  // a write cut short
    const std::string backup = testkit::readFile(dir.file("state.json.bak"));
    // Lists the files kept aside, named state.json.damaged- followed by anything.
    const auto damagedCopies = [&] {
        std::vector<std::string> kept;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            if (e.path().filename().string().rfind("state.json.damaged-", 0) == 0) kept.push_back(e.path().string());
        }
        return kept;
    };
    const struct {
        const char* what;
        const char* stateFile;   // nullptr: none
        const char* backupFile;  // nullptr: none; "": the backup as kept
        const char* reportSays;
    } cases[] = {
        {"a backup", damaged.c_str(), "", "continuing from the backup"},
        {"no backup", damaged.c_str(), nullptr, "no whole state to go on from (there is no backup;"},
        {"a damaged backup", damaged.c_str(), "{\"Acc", "no whole state to go on from (the backup"},
        {"only a damaged backup", nullptr, "{\"Acc", "no whole state to go on from (the backup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("a damaged state file and ") + c.what);
        // Every case starts from a stopped service with no state file, no backup and no damaged
        // copies.
        service->stop();
        for (const auto& copy : damagedCopies()) std::filesystem::remove(copy);
        std::filesystem::remove(dir.file("state.json"));
        std::filesystem::remove(dir.file("state.json.bak"));
        if (c.stateFile) dir.write("state.json", c.stateFile);
        if (c.backupFile) dir.write("state.json.bak", *c.backupFile ? std::string(c.backupFile) : backup);
        // The backup's bytes before the start, to check that starting leaves it unchanged.
        const std::string backupBefore = c.backupFile ? testkit::readFile(dir.file("state.json.bak")) : "";

        // The service is built here instead of through SetUp, so that start's result and the
        // report can be read.
        tools::CloudServiceConfig config;
        config.certFile = testkit::certificates().cert;
        config.keyFile = testkit::certificates().key;
        config.stateFile = dir.file("state.json");
        config.clockFactor = 0;
        service = std::make_unique<tools::CloudService>(config);
        const bool started = service->start();
        const std::string report = service->stateReport();
        EXPECT_NE(report.find(c.reportSays), std::string::npos) << report;
        // It starts only when a whole backup is there.
        EXPECT_EQ(started, c.backupFile && !*c.backupFile) << report;
        EXPECT_EQ(service->foundWholeState(), started);
        const std::vector<std::string> kept = damagedCopies();
        // A damaged state file is kept aside exactly once; with no state file there is nothing to
        // keep.
        ASSERT_EQ(kept.size(), c.stateFile ? 1u : 0u);
        if (c.stateFile) {
            EXPECT_NE(report.find("the state file " + dir.file("state.json") + " cannot be read; it is kept as " + kept[0]),
                      std::string::npos)
                << report;
            EXPECT_EQ(testkit::readFile(kept[0]), damaged) << "the damaged file is kept as it was";
        }
        if (c.backupFile) {
            EXPECT_EQ(testkit::readFile(dir.file("state.json.bak")), backupBefore);
        }
        if (started) {
            EXPECT_EQ(testkit::readFile(dir.file("state.json")), backup) << "the recovered state, kept before any answer";
            session.clear();
            login();
            // The recovered state lists the five printers.
            EXPECT_EQ(command("/user/printer", "GetPrinterList", "{}")["PrinterList"].Size(), 5u);
            continue;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("state.json"))) << "no seed data over what is kept";
        // Once the person has moved the damaged files away, it starts from the seed data.
        for (const auto& copy : kept) std::filesystem::remove(copy);
        std::filesystem::remove(dir.file("state.json.bak"));
        // With no state, no backup and no damaged copies, SetUp starts from the seed data: an
        // empty report and four printers.
        SetUp();
        EXPECT_EQ(service->stateReport(), "");
        session.clear();
        login();
        EXPECT_EQ(command("/user/printer", "GetPrinterList", "{}")["PrinterList"].Size(), 4u);
        service->stop();
    }
}

// Entries of the wrong kind in a state file (a number where an account, a printer or a
// job belongs) are passed over, never read as the objects they are not.
TEST_F(StateFileTest, EntriesOfTheWrongKindArePassedOver) {
    // Numbers, strings, arrays and null among the accounts, printers and jobs are skipped, and the
    // report stays empty.
    service->stop();
    dir.write("state.json", R"({"Accounts":[1,"x",{"UserID":"ann@shop.test","NickName":"Ann","Salt":"s","Hash":"h"}],)"
                            R"("Printers":[2,[],{"Code":"QV0001","Owner":"ann@shop.test","Jobs":[3,null,)"
                            R"({"JobID":"J7","Name":"kept.gx","Status":"pending"}]}]})");
    SetUp();
    EXPECT_EQ(service->stateReport(), "");
    const std::string state = service->stateJson();
    EXPECT_NE(state.find("kept.gx"), std::string::npos) << state;
}

// A job sent before a stop is listed by a new service started on the same file, and the file holds
// no password text.
TEST_F(StateFileTest, StateSurvivesARestartAndHoldsNoPassword) {
    login();
    const std::string zip = zipOf({{"B.gx", testkit::packageBytes()}});
    const UploadResult r = upload({{"Cmd", createJob("QV0001", "keep.gx", zip.size()), "", ""},
                                   {"ModelData", zip, "N.gzip", "application/octet-stream"}});
    ASSERT_EQ(r.status, 200) << r.problem;
    service->stop();
    const std::string text = testkit::readFile(dir.file("state.json"));
    EXPECT_NE(text.find("keep.gx"), std::string::npos);
    EXPECT_EQ(text.find("secret12"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("state.json.tmp")));

    SetUp();  // a new service on the same state file
    session.clear();
    login();
    auto list = command("/job/command", "GetJobList", R"({"RegistrationCode":"QV0001"})");
    ASSERT_EQ(list["JobList"].Size(), 1u);
    EXPECT_STREQ(list["JobList"][0]["ModelName"].GetString(), "keep.gx");
}

}  // namespace
