#pragma once
// Shared set-up of the stand-in service tests: certificates made once per test program
// with openssl (a second, unrelated one as the wrong CA), a stand-in on a free loopback
// port with a clock that moves only when the test says, an independent HTTPS client
// (cpp-httplib, verifying the certificate) and a pump for the UI thread's queue.

#include <gtest/gtest.h>
#include <httplib.h>
#include <minizip/zip.h>
#include <rapidjson/document.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/scheduler.h"
#include "platform/scene/director.h"
#include "testkit/temp_dir.h"
#include "tools/cloud_service.h"

namespace qv::testkit {

struct Certificates {
    TempDir dir;
    std::string cert, key, wrongCa;
    bool ok = false;
    std::string error;
};

inline const Certificates& certificates() {
    // Made once per test program and removed when it ends, so that no run leaves its
    // certificates behind in the temporary folder.
    static const std::unique_ptr<Certificates> certs = [] {
        auto c = std::make_unique<Certificates>();
        std::filesystem::create_directories(c->dir.path() + "wrong");
        c->ok = tools::generateLoopbackCertificate(c->dir.path(), &c->error) &&
                tools::generateLoopbackCertificate(c->dir.path() + "wrong", &c->error);
        c->cert = c->dir.path() + "cert.pem";
        c->key = c->dir.path() + "key.pem";
        c->wrongCa = c->dir.path() + "wrong/cert.pem";
        return c;
    }();
    return *certs;
}

// Runs the UI thread's posted functions until done() or the time-out (seconds).
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        Director::getInstance()->getScheduler()->runFunctionsToBePerformed();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& certs = certificates();
        ASSERT_TRUE(certs.ok) << certs.error;
        tools::CloudServiceConfig config;
        config.certFile = certs.cert;
        config.keyFile = certs.key;
        config.stateFile = stateFile();
        config.spoolDir = dir.path();
        config.clockFactor = 0;
        config.threads = 16;
        configure(config);
        service = std::make_unique<tools::CloudService>(config);
        beforeStart(*service);
        ASSERT_TRUE(service->start()) << service->stateReport();
    }
    void TearDown() override {
        if (service) service->stop();
    }
    virtual std::string stateFile() { return dir.file("state.json"); }
    virtual void configure(tools::CloudServiceConfig&) {}
    virtual void beforeStart(tools::CloudService&) {}

    std::unique_ptr<httplib::SSLClient> client() {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", service->port());
        c->set_ca_cert_path(certificates().cert.c_str());
        c->enable_server_certificate_verification(true);
        return c;
    }

    // Posts body to path with the session cookie (when there is one); returns status
    // and body.
    std::pair<int, std::string> post(const std::string& path, const std::string& body) {
        httplib::Headers headers;
        if (!session.empty()) headers.emplace("Cookie", "QVSID=" + session);
        auto r = client()->Post(path.c_str(), headers, body, "text/plain");
        if (!r) return {-1, ""};
        const std::string cookie = r->get_header_value("Set-Cookie");
        if (cookie.rfind("QVSID=", 0) == 0) session = cookie.substr(6, cookie.find(';') - 6);
        return {r->status, r->body};
    }

    void login(const std::string& user = "ann@shop.test", const std::string& password = "secret12") {
        const auto [status, body] = post("/user/login", "{\"UserID\":\"" + user + "\",\"Password\":\"" + password + "\"}");
        ASSERT_EQ(status, 200);
        ASSERT_NE(body.find("\"ErrorCode\":200"), std::string::npos) << body;
    }

    // The command envelope posted and its reply parsed.
    rapidjson::Document command(const std::string& path, const std::string& cmd, const std::string& params) {
        const auto [status, body] = post(path, "{\"Cmd\":\"" + cmd + "\",\"Parameters\":" + params + "}");
        rapidjson::Document doc;
        doc.Parse(body.c_str());
        EXPECT_EQ(status, 200) << body;
        EXPECT_TRUE(doc.IsObject()) << body;
        return doc;
    }

    static int errorCode(const rapidjson::Document& doc) {
        return doc.IsObject() && doc.HasMember("ErrorCode") && doc["ErrorCode"].IsInt() ? doc["ErrorCode"].GetInt() : -1;
    }
    static std::string message(const rapidjson::Document& doc) {
        return doc.IsObject() && doc.HasMember("Message") ? doc["Message"].GetString() : "";
    }

    TempDir dir;
    std::unique_ptr<tools::CloudService> service;
    std::string session;
};

// A package as the slicing job makes it: the 58-byte header (offsets 58, 58 + thumb,
// ...), a thumbnail and G-code text.
inline std::string packageBytes(std::size_t gcodeBytes = 200, std::size_t thumbBytes = 0) {
    std::string header(58, '\0');
    const std::string magic = "xgcode 1.0\n";
    header.replace(0, magic.size(), magic);
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(16, 58);
    put32(20, 58);
    put32(24, static_cast<uint32_t>(58 + thumbBytes));
    std::string gcode;
    while (gcode.size() < gcodeBytes) gcode += "G1 X10 Y10\n";
    gcode.resize(gcodeBytes);
    return header + std::string(thumbBytes, 'T') + gcode;
}

// Writes a zip with the given entries (name, bytes), stored or deflated.
inline bool writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                     bool deflate = true) {
    zipFile zip = zipOpen64(path.c_str(), 0);
    if (!zip) return false;
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  deflate ? Z_DEFLATED : 0, deflate ? Z_DEFAULT_COMPRESSION : 0, 1) != ZIP_OK) {
            zipClose(zip, nullptr);
            return false;
        }
        zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}

// The command part of an upload of a package of fileSize bytes to the printer with that code.
inline std::string createJobCmd(const std::string& code, const std::string& name, std::size_t fileSize) {
    return R"({"Cmd":"CreateJob","Parameters":{"RegistrationCode":")" + code + R"(","GcodeName":")" + name +
           R"(","EstimateTime":30.5,"EstimateLengthRight":2.5,"EstimateLengthLeft":0,"Compressed":true,"FileSize":)" +
           std::to_string(fileSize) + "}}";
}

// An upload to QV0001 as the program sends it, whole: its head (with the cookie, "QVSID=...")
// and body.
inline std::string uploadRequest(const std::string& cookie, const std::string& zip) {
    const std::string body = "--QvB\r\nContent-Disposition: form-data; name=\"Cmd\"\r\n\r\n" +
                             createJobCmd("QV0001", "d.gx", zip.size()) +
                             "\r\n--QvB\r\nContent-Disposition: form-data; name=\"ModelData\"; filename=\"m.gzip\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             zip + "\r\n--QvB--\r\n";
    return "POST /job/create4gcode HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
           "\r\nContent-Type: multipart/form-data; boundary=QvB\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace qv::testkit
