#pragma once
// A recording stand-in for the file-system calls of an atomic write: each call is noted
// by name, in order, then forwarded to the system, unless it is the one named in failAt,
// which fails with EIO instead. Installed for the lifetime of the object.
//
//   testkit::RecordingWriteCalls calls;
//   saveSomething();
//   EXPECT_EQ(calls.names, (std::vector<std::string>{"create", "write", "syncFile", ...}));

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_utils.h"

namespace qv::testkit {

class RecordingWriteCalls : public AtomicWriteCalls {
public:
    RecordingWriteCalls() { setAtomicWriteCalls(this); }
    ~RecordingWriteCalls() override { setAtomicWriteCalls(nullptr); }
    RecordingWriteCalls(const RecordingWriteCalls&) = delete;
    RecordingWriteCalls& operator=(const RecordingWriteCalls&) = delete;

    int createTemporary(std::string& pathTemplate) override {
        return failed("create") ? -1 : AtomicWriteCalls::createTemporary(pathTemplate);
    }
    long write(int fd, const void* bytes, std::size_t size) override {
        return failed("write") ? -1 : AtomicWriteCalls::write(fd, bytes, size);
    }
    int syncFile(int fd) override { return failed("syncFile") ? -1 : AtomicWriteCalls::syncFile(fd); }
    int close(int fd) override {
        // The descriptor is released even when the close is made to fail.
        const int result = AtomicWriteCalls::close(fd);
        return failed("close") ? -1 : result;
    }
    int rename(const std::string& from, const std::string& to) override {
        return failed("rename") ? -1 : AtomicWriteCalls::rename(from, to);
    }
    int unlink(const std::string& path) override { return failed("unlink") ? -1 : AtomicWriteCalls::unlink(path); }
    int syncFolder(const std::string& folder) override {
        folders.push_back(folder);
        return failed("syncFolder") ? -1 : AtomicWriteCalls::syncFolder(folder);
    }

    std::vector<std::string> names;
    std::vector<std::string> folders;  // every folder syncFolder was given
    std::string failAt;

private:
    bool failed(const char* name) {
        names.push_back(name);
        if (failAt != name) return false;
        errno = EIO;
        return true;
    }
};

}  // namespace qv::testkit
