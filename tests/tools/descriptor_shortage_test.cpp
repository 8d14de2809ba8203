// The stand-in when descriptors, not disk, run out: what it cannot open a file for is
// answered 503 (busy, as its front answers), never 507 (a full disk), and nothing is stored;
// and temporary files given up on a write fault give their descriptors back, so that
// uploads a disk refuses do not leave every later client turned away.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "raw_client.h"
#include "standin_kit.h"

namespace qv {
namespace {

using testkit::RawClient;

// An upload as the program sends it, with the session.
std::string uploadRequest(const std::string& session, const std::string& zip) {
    return testkit::uploadRequest("QVSID=" + session, zip);
}

// The lowest descriptor number free now.
int lowestFree() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

// One past the highest descriptor number open now.
int pastHighestOpen() {
    int highest = 2;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        highest = std::max(highest, std::stoi(e.path().filename().string()));
    }
    return highest + 1;
}

// The process's soft limit of descriptors set for a while, put back at the end.
class FileLimit {
public:
    explicit FileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &_before);
        rlimit now = _before;
        now.rlim_cur = soft;
        _ok = ::setrlimit(RLIMIT_NOFILE, &now) == 0;
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &_before); }
    bool ok() const { return _ok; }

private:
    rlimit _before{};
    bool _ok = false;
};

class DescriptorShortageTest : public testkit::StandInTest {
protected:
    std::string zip(std::size_t gcodeBytes) {
        const std::string path = dir.file("job.gzip");
        EXPECT_TRUE(testkit::writeZip(path, {{"B.gx", testkit::packageBytes(gcodeBytes)}}, false));
        const std::string bytes = testkit::readFile(path);
        std::filesystem::remove(path);
        return bytes;
    }
};

// Connections made first, then no descriptor left in the process: an upload the front
// holds in memory but the service cannot copy, one the front cannot take into a file, and
// a change whose save cannot be written are each answered 503 and store nothing; with
// descriptors again, the same upload is stored.
TEST_F(DescriptorShortageTest, WhatCannotBeOpenedForWantOfDescriptorsIsAnswered503) {
    login();
    const std::string small = uploadRequest(session, zip(2000)), large = uploadRequest(session, zip(200000));
    const std::string rename = R"({"Cmd":"AddPrinter","Parameters":{"PrinterName":"Renamed","RegistrationCode":"QV0001"}})";
    const struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"an upload the service cannot copy", small},
        {"an upload the front cannot take into a file", large},
        {"a change whose save cannot be written",
         "POST /user/printer HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: QVSID=" + session + "\r\nContent-Length: " +
             std::to_string(rename.size()) + "\r\nConnection: close\r\n\r\n" + rename},
    };
    const int jobs = service->jobCount();
    const std::string state = service->stateJson();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service->clearRequests();
        RawClient client(service->port());
        ASSERT_TRUE(client.open());
        std::string answer;
        {
            FileLimit none(static_cast<rlim_t>(lowestFree()));
            ASSERT_TRUE(none.ok());
            ASSERT_TRUE(client.send(c.request));
            answer = client.answer(20000);
        }
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 503") << answer.substr(0, 300);
        ASSERT_EQ(service->requests().size(), 1u);
        EXPECT_NE(service->requests()[0].problem.find(std::strerror(EMFILE)), std::string::npos)
            << service->requests()[0].problem;
        EXPECT_EQ(service->jobCount(), jobs);
        EXPECT_EQ(service->stateJson(), state);
    }
    RawClient client(service->port());
    ASSERT_TRUE(client.open() && client.send(small));
    const std::string answer = client.answer(20000);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer.substr(0, 300);
    EXPECT_EQ(service->jobCount(), jobs + 1);
}

// A service whose process allows few descriptors beyond what it holds at its start, and
// files no larger than 64 KiB while the uploads come.
class SpoolWriteFaultTest : public DescriptorShortageTest {
protected:
    void SetUp() override {
        _files = std::make_unique<FileLimit>(static_cast<rlim_t>(pastHighestOpen() + 100));
        ASSERT_TRUE(_files->ok());
        _xfsz = std::signal(SIGXFSZ, SIG_IGN);  // a write past the size limit fails (EFBIG) instead
        DescriptorShortageTest::SetUp();
    }
    void TearDown() override {
        DescriptorShortageTest::TearDown();
        std::signal(SIGXFSZ, _xfsz);
        _files.reset();
    }
    std::unique_ptr<FileLimit> _files;
    void (*_xfsz)(int) = SIG_DFL;
};

// More uploads than the front has descriptors, each failing as its temporary file is
// written (the disk refuses it): every one is answered 507, and afterwards a login and an
// upload are served.
TEST_F(SpoolWriteFaultTest, UploadsTheDiskRefusesLeaveNoDescriptorTaken) {
    login();
    const std::string request = uploadRequest(session, zip(100000));
    const int jobs = service->jobCount();
    {
        rlimit size{};
        ::getrlimit(RLIMIT_FSIZE, &size);
        const rlimit before = size;
        size.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &size), 0);
        for (int i = 0; i < 150; ++i) {
            RawClient c(service->port());
            const std::string answer = c.open() && c.send(request) ? c.answer(20000) : "not sent";
            if (answer.rfind("HTTP/1.1 507", 0) != 0) {
                ADD_FAILURE() << "upload " << i << ": " << answer.substr(0, 200);
                break;
            }
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
    }
    ASSERT_FALSE(service->requests().empty());
    EXPECT_NE(service->requests().back().problem.find(std::strerror(EFBIG)), std::string::npos)
        << service->requests().back().problem;
    session.clear();
    login();
    RawClient c(service->port());
    ASSERT_TRUE(c.open() && c.send(uploadRequest(session, zip(200000))));
    EXPECT_EQ(c.answer(20000).substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(service->jobCount(), jobs + 1);
}

}  // namespace
}  // namespace qv
