// The HTTP client and the downloader against the loopback stand-in: replies and progress
// on the UI thread, certificate checks, the process-wide cookie store, nothing delivered
// after the client ends, multipart uploads.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/log.h"
#include "platform/network/downloader.h"
#include "platform/network/http_client.h"
#include "standin_kit.h"
#include "tools/update_server.h"

using namespace qv;
using namespace qv::network;

namespace {

// The outcome of one reply, written only by the response callback: `called` shows it ran, and
// `thread` records which thread ran it so the tests can compare it with the thread that pumps.
struct Outcome {
    bool called = false;
    std::thread::id thread;
    long code = 0;
    bool succeed = false;
    std::string body, error;
};

class HttpClientTest : public testkit::StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        // The cookie store survives destroyInstance (see TheLoginCookieOutlivesTheClient), so it
        // must be emptied on its own before the old client is dropped.
        HttpClient::clearCookies();
        HttpClient::destroyInstance();
        // getInstance makes a new client after the destroy above;
        // APeerOutsideTheCaFileIsRefusedWithoutAnAnswer replaces this trust with the wrong CA.
        HttpClient::getInstance()->setSSLVerification(testkit::certificates().cert);
    }
    void TearDown() override {
        HttpClient::destroyInstance();
        StandInTest::TearDown();
    }

    // Sends a JSON POST the way the cloud client does and records the reply.
    HttpRequest* post(const std::string& path, const std::string& body, Outcome& out,
                      const std::function<void(HttpRequest*)>& configure = {}) {
        // Every caller releases the returned pointer once this returns.
        auto* request = new HttpRequest();
        // configure runs before the URL, type and callback are set, so it can add progress
        // handling, but a URL it set would be overwritten.
        if (configure) configure(request);
        request->setUrl(service->address() + path);
        request->setRequestType(HttpRequest::Type::POST);
        // `out` is captured by reference, so the caller's Outcome must outlive any delivery; the
        // in-flight test keeps it alive precisely to show that nothing is ever written into it.
        request->setResponseCallback([&out](HttpClient*, HttpResponse* response) {
            out.called = true;
            out.thread = std::this_thread::get_id();
            out.code = response->getResponseCode();
            out.succeed = response->isSucceed();
            out.body = response->getResponseDataString();
            out.error = response->getErrorBuffer();
        });
        request->setRequestData(body.data(), body.size());
        request->setTag(path);
        // Cookies are enabled on every send in the same way, which is how the session from a login
        // reaches the later requests.
        HttpClient::getInstance()->enableCookies(nullptr);
        HttpClient::getInstance()->send(request);
        return request;
    }

    // If no reply comes before pumpUntil gives up, the EXPECT fails and the default Outcome comes
    // back (called false, code 0), so the caller's own checks fail as well.
    Outcome sendAndWait(const std::string& path, const std::string& body) {
        Outcome out;
        post(path, body, out)->release();
        EXPECT_TRUE(testkit::pumpUntil([&] { return out.called; }));
        return out;
    }
};

const std::string kAnnLogin = R"({"UserID":"ann@shop.test","Password":"secret12"})";
const std::string kPrinterList = R"({"Cmd":"GetPrinterList","Parameters":{}})";

TEST_F(HttpClientTest, JsonPostIsAnsweredOnTheUiThreadAndThePasswordIsNeverLogged) {
    std::vector<std::string> logged;
    setLogSink([&](const std::string& line) { logged.push_back(line); });
    const Outcome out = sendAndWait("/user/login", kAnnLogin);
    setLogSink(nullptr);
    // The callback must have run on this thread, the one pumping, and not on a network thread.
    EXPECT_EQ(out.thread, std::this_thread::get_id());
    EXPECT_EQ(out.code, 200);
    EXPECT_TRUE(out.succeed);
    EXPECT_EQ(out.body, R"({"ErrorCode":200,"NickName":"Ann"})");
    for (const auto& line : logged) EXPECT_EQ(line.find("secret12"), std::string::npos) << line;
    ASSERT_FALSE(service->requests().empty());
    EXPECT_EQ(service->requests().back().body.find("secret12"), std::string::npos);
}

TEST_F(HttpClientTest, APeerOutsideTheCaFileIsRefusedWithoutAnAnswer) {
    HttpClient::getInstance()->setSSLVerification(testkit::certificates().wrongCa);
    const Outcome out = sendAndWait("/user/login", kAnnLogin);
    EXPECT_FALSE(out.succeed);
    EXPECT_EQ(out.code, HttpResponse::kNoAnswer);
    EXPECT_FALSE(out.error.empty());
    EXPECT_TRUE(out.body.empty());
    EXPECT_TRUE(service->requests().empty()) << "the request must not reach the peer";
}

TEST_F(HttpClientTest, TheLoginCookieOutlivesTheClient) {
    ASSERT_EQ(sendAndWait("/user/login", kAnnLogin).code, 200);
    HttpClient::destroyInstance();
    HttpClient::getInstance()->setSSLVerification(testkit::certificates().cert);
    const Outcome out = sendAndWait("/user/printer", kPrinterList);
    EXPECT_NE(out.body.find("\"ErrorCode\":200"), std::string::npos) << out.body;
    EXPECT_TRUE(service->requests().back().hadSession);

    // An empty body (logout) is a valid request; the cookie is expired afterwards.
    EXPECT_NE(sendAndWait("/user/logout", "").body.find("\"ErrorCode\":200"), std::string::npos);
    EXPECT_NE(sendAndWait("/user/printer", kPrinterList).body.find("server_user_err5"), std::string::npos);
}

TEST_F(HttpClientTest, AReplyInFlightAtDestroyIsNeverDelivered) {
    // A fault is injected on the login path; the test relies on that reply still being in flight
    // when the client is destroyed 100 ms later.
    service->injectFault({"/user/login", 0, "", 600, false, 1});
    Outcome out;
    bool progressed = false;
    post("/user/login", kAnnLogin, out, [&](HttpRequest* request) {
        request->setEnableProgress(true);
        request->setProgressCallback([&](int64_t, int64_t, int64_t, int64_t) { progressed = true; });
    })->release();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    HttpClient::destroyInstance();
    // A new client is made by the next request and gets its own reply.
    HttpClient::getInstance()->setSSLVerification(testkit::certificates().cert);
    // Cleared after the destroy, so only a progress call from the dropped request arriving from
    // here on can set it; the new request has no progress callback.
    progressed = false;
    Outcome later;
    post("/user/printer", kPrinterList, later)->release();
    EXPECT_TRUE(testkit::pumpUntil([&] { return later.called; }));
    // Pumps a full second with a condition that never holds, which gives a late delivery of the
    // old reply time to show up.
    testkit::pumpUntil([] { return false; }, 1.0);
    EXPECT_FALSE(out.called);
    EXPECT_FALSE(progressed);
}

TEST_F(HttpClientTest, MultipartUploadArrivesWhole) {
    ASSERT_EQ(sendAndWait("/user/login", kAnnLogin).code, 200);
    // zipSize is read from the file on disk, because the archive's size differs from the 3 MiB it
    // was made from.
    ASSERT_TRUE(testkit::writeZip(dir.file("abc.gzip"), {{"B.gx", testkit::packageBytes(3 << 20)}}, false));
    // A 196662-byte bitmap: "BM" followed by 196660 filler bytes, so the body is larger than a
    // single small buffer.
    const std::string thumb = "BM" + std::string(196660, 'p');
    dir.write("abcthumb.bmp", thumb);
    const auto zipSize = std::filesystem::file_size(dir.file("abc.gzip"));
    const std::string cmd = R"({"Cmd":"CreateJob","Parameters":{"RegistrationCode":"QV0001","GcodeName":"N.gx",)"
                            R"("EstimateTime":12.5,"EstimateLengthRight":1.25,"EstimateLengthLeft":0,)"
                            R"("Compressed":true,"FileSize":)" + std::to_string(zipSize) + "}}";

    Outcome out;
    std::vector<std::array<int64_t, 4>> progress;
    bool progressOffUiThread = false;
    auto* request = new HttpRequest();
    request->setHeaders({"Content-type:multipart/form-data;charset=UTF-8"});
    request->setUrl(service->address() + "/job/create4gcode");
    request->setRequestType(HttpRequest::Type::POST);
    request->setResponseCallback([&](HttpClient*, HttpResponse* r) {
        out.called = true;
        out.code = r->getResponseCode();
        out.body = r->getResponseDataString();
    });
    request->setEnableProgress(true);
    const auto ui = std::this_thread::get_id();
    // The UI thread id is captured by value; any call from another thread sets the flag for good,
    // because of the |=.
    request->setProgressCallback([&, ui](int64_t a, int64_t b, int64_t c, int64_t d) {
        progressOffUiThread |= std::this_thread::get_id() != ui;
        progress.push_back({a, b, c, d});
    });
    request->addFormContents("Cmd", cmd);
    request->addFormFile("ModelData", dir.file("abc.gzip"), "application/octet-stream");
    request->addFormFile("Thumb", dir.file("abcthumb.bmp"), "Image/bmp");
    request->setTag("create4gcode");
    HttpClient::getInstance()->enableCookies(nullptr);
    HttpClient::getInstance()->send(request);
    request->release();
    ASSERT_TRUE(testkit::pumpUntil([&] { return out.called; }, 30));

    EXPECT_EQ(out.code, 200);
    EXPECT_NE(out.body.find("\"JobID\":\"J"), std::string::npos) << out.body;
    // The parts come back in the order they were added: Cmd, then ModelData, then Thumb, each with
    // its name, content type and byte size.
    const auto rec = service->requests().back();
    EXPECT_EQ(rec.problem, "");
    ASSERT_EQ(rec.parts.size(), 3u);
    EXPECT_EQ(rec.parts[0].name, "Cmd");
    EXPECT_EQ(rec.parts[0].size, cmd.size());
    EXPECT_EQ(rec.parts[1].name, "ModelData");
    EXPECT_EQ(rec.parts[1].contentType, "application/octet-stream");
    EXPECT_EQ(rec.parts[1].size, zipSize);
    EXPECT_EQ(rec.parts[2].name, "Thumb");
    EXPECT_EQ(rec.parts[2].contentType, "Image/bmp");
    EXPECT_EQ(rec.parts[2].size, thumb.size());

    ASSERT_FALSE(progress.empty());
    EXPECT_FALSE(progressOffUiThread);
    const auto last = progress.back();
    // The total (index 2) must exceed the two files alone, since the upload also carries the Cmd
    // part and the multipart framing; index 3 ends equal to it.
    EXPECT_GT(last[2], static_cast<int64_t>(zipSize + thumb.size()));
    EXPECT_EQ(last[3], last[2]) << "the upload must reach 100 %";
    // The uploaded count never goes down from one progress call to the next.
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i][3], progress[i - 1][3]);
}

// A listener that accepts connections and never answers.
class SilentPeer {
public:
    // sin_port stays 0 from the zero initialisation, so bind takes a free loopback port, which
    // getsockname then reads back; connections finish in the kernel's backlog of 4, but nothing
    // accepts them or writes to them.
    SilentPeer() {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(_fd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
    }
    // Closing the listener drops any connections still waiting in its backlog.
    ~SilentPeer() { ::close(_fd); }
    int port() const { return _port; }

private:
    int _fd = -1;
    int _port = 0;
};

TEST(Downloader, SucceedsFailsAndSurvivesDeletionInFlight) {
    tools::UpdateServer server(tools::UpdateVariant::Newer);
    ASSERT_TRUE(server.start());
    struct Result {
        bool ok = false, failed = false;
        std::string identifier, bytes, text;
        int code = 0, internal = 0;
    };
    // Each run makes its own Downloader and pumps until one of the two handlers has fired; the
    // downloader is destroyed when the lambda returns.
    auto run = [&](const std::string& path) {
        Result r;
        Downloader downloader;
        auto task = downloader.createDownloadDataTask(server.address() + path, "appInfo");
        // Handlers set after the task was made still receive its outcome.
        downloader.setOnDataTaskSuccess([&](const DownloadTask& t, std::vector<unsigned char>& data) {
            r.ok = true;
            r.identifier = t.identifier;
            r.bytes.assign(data.begin(), data.end());
        });
        downloader.setOnTaskError([&](const DownloadTask& t, int code, int internal, const std::string& text) {
            r.failed = true;
            r.identifier = t.identifier;
            r.code = code;
            r.internal = internal;
            r.text = text;
        });
        EXPECT_TRUE(testkit::pumpUntil([&] { return r.ok || r.failed; }));
        return r;
    };
    const Result good = run(tools::UpdateServer::kAppInfoPath);
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.identifier, "appInfo");
    bool found = false;
    // found is filled in by body() and is not checked here.
    EXPECT_EQ(good.bytes, server.body(tools::UpdateServer::kAppInfoPath, found));

    const Result missing = run("/3dapp/public/Quorvel/nothing.txt");
    EXPECT_TRUE(missing.failed);
    // A 404 comes back as kErrorImplInternal, with the HTTP status in the internal code and a
    // non-empty text.
    EXPECT_EQ(missing.code, Downloader::kErrorImplInternal);
    EXPECT_EQ(missing.internal, 404);
    EXPECT_FALSE(missing.text.empty());

    SilentPeer silent;
    bool delivered = false;
    {
        auto downloader = std::make_unique<Downloader>();
        downloader->setOnDataTaskSuccess([&](const DownloadTask&, std::vector<unsigned char>&) { delivered = true; });
        downloader->setOnTaskError([&](const DownloadTask&, int, int, const std::string&) { delivered = true; });
        // This task gets no identifier, and the silent peer never answers it, so it is still
        // waiting when its downloader is replaced.
        downloader->createDownloadDataTask("http://127.0.0.1:" + std::to_string(silent.port()) + "/appInfo.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Replaced while its task is still waiting for an answer.
        downloader = std::make_unique<Downloader>();
    }
    // Half a second of pumping in which neither handler of the replaced downloader may run.
    testkit::pumpUntil([] { return false; }, 0.5);
    EXPECT_FALSE(delivered);
}

}  // namespace
