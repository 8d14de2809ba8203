// A program that saves one file the way every atomic save of the program does, for the
// tests of what a save that never finished leaves behind:
//   atomic_save_helper crash <path> <text>   killed (SIGKILL) half-way through writing
//   atomic_save_helper save <path> <text>    an ordinary save; exit status 0 when it worked
// Each run is a program of its own, started after the files the test made before it.

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/file_utils.h"

namespace {

class DiesHalfWay : public qv::AtomicWriteCalls {
public:
    long write(int fd, const void* bytes, std::size_t size) override {
        AtomicWriteCalls::write(fd, bytes, size / 2);
        ::kill(::getpid(), SIGKILL);
        return -1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string mode = argv[1], path = argv[2], text = argv[3];
    DiesHalfWay dies;
    if (mode == "crash") qv::setAtomicWriteCalls(&dies);
    else if (mode != "save") return 2;
    return qv::writeFileAtomically(path, text.data(), text.size(), true) ? 0 : 1;
}
