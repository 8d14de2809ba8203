// The real program (runProgram, wired as it ships) in the logic-only mode, closed while its
// workers are busy, for the tests of the program's exit (program_exit_test.cpp).
//
//   program_exit_helper import FILE.stl   closed while the design screen reads FILE.stl
//   program_exit_helper start             closed while the start screen's loader is held
//
// Either way the update check is under way when the program closes: it asks a server of
// this process that takes the connection and never answers. Only the file dialog (a script
// choosing FILE.stl) and, for "start", the loader's test gate stand in; the close goes
// through the program's own close guard, as the window's close button does. Once runProgram
// has returned the helper prints how many threads the process still has ("threads left: N")
// and returns runProgram's exit code.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/wiring.h"
#include "design/main_scene.h"
#include "platform/application.h"
#include "platform/base/scheduler.h"
#include "platform/network/service_settings.h"
#include "platform/scene_graph.h"
#include "platform/user_default.h"
#include "shell/file_dialogs.h"
#include "shell/start_scene.h"
#include "testkit/process.h"
#include "testkit/scene_kit.h"

using namespace qv;

namespace {

// A server on a port of this machine that takes connections (the system's backlog does)
// and never answers; its port, or 0. It stays open until the process ends.
int silentServer() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// How far this process has read the file at path: its open descriptor's position, or -1
// while it is not open.
long long readPosition(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code linkError;
        if (fs::read_symlink(it->path(), linkError) != fs::path(path)) continue;
        std::ifstream info("/proc/self/fdinfo/" + it->path().filename().string());
        for (std::string line; std::getline(info, line);)
            if (line.rfind("pos:", 0) == 0) return std::atoll(line.c_str() + 4);
    }
    return -1;
}

template <class Screen>
Screen* runningScreen() {
    Scene* scene = Director::getInstance()->getRunningScene();
    if (!scene) return nullptr;
    for (Node* child : scene->getChildren())
        if (auto* screen = dynamic_cast<Screen*>(child)) return screen;
    return nullptr;
}

std::atomic<bool> g_closeAsked{false};

// What the window's close button does: the program's close guard, then the end of the loop.
void closeProgram(const std::string& when) {
    std::printf("closing the program %s\n", when.c_str());
    std::fflush(stdout);
    if (!Director::getInstance()->requestClose()) {
        std::printf("the program asked before closing\n");
        return;
    }
    g_closeAsked = true;
    Application::requestStop();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string model = argc > 2 ? std::filesystem::absolute(argv[2]).string() : "";
    if (mode != "start" && !(mode == "import" && !model.empty())) {
        std::fprintf(stderr, "usage: program_exit_helper import FILE.stl | start\n");
        return 2;
    }
    ::setenv("QV_VIEW_MODE", "headless", 1);
    const int port = silentServer();
    if (port == 0) {
        std::fprintf(stderr, "no port for the silent update server\n");
        return 2;
    }
    // A fresh settings file (XDG_DATA_HOME is the test's): no check today yet, so it runs.
    UserDefault::getInstance()->setStringForKey(network::kUpdateServerKey, "http://127.0.0.1:" + std::to_string(port));

    auto dialogs = std::make_unique<ScriptedFileDialogs>();
    ScriptedFileDialogs* script = dialogs.get();
    script->chooseNext(model);
    FileDialogs::setInstance(std::move(dialogs));
    std::atomic<bool> loaderEnded{false};
    if (mode == "start") {
        // Held until the program is closing, and a moment more: the exit must wait for it.
        StartScene::setLoadingWorkerGate([&loaderEnded] {
            while (!g_closeAsked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::printf("the start screen's loader goes on\n");
            std::fflush(stdout);
            loaderEnded = true;
        });
    }

    // Looks at the running screen once a frame, as a person looks at the window.
    static int driver = 0;
    int framesReading = 0;
    Director::getInstance()->getScheduler()->scheduleUpdate(
        [&](float) {
            if (g_closeAsked) return;
            if (mode == "start") {
                if (runningScreen<StartScene>()) closeProgram("while the start screen loads");
                return;
            }
            MainScene* screen = runningScreen<MainScene>();
            if (!screen || !screen->layoutRoot()) return;
            if (script->requests().empty()) {
                testkit::tapNode(testkit::findNode("PanelInput/ButtonImport", screen->layoutRoot()));
                return;
            }
            if (!screen->importBusy()) {
                std::printf("the import ended before the program was closed\n");
                closeProgram("after the import");
                return;
            }
            // Closed once the file is being read (or after a bound, if its reading never shows).
            const long long position = readPosition(model);
            if (position > 0 || ++framesReading > 600) {
                closeProgram("while the import reads: at byte " + std::to_string(position) + " of " +
                             std::to_string(std::filesystem::file_size(model)));
            }
        },
        &driver, 0, false);

    const int code = runProgram();
    StartScene::setLoadingWorkerGate(nullptr);
    FileDialogs::setInstance(nullptr);
    if (mode == "start") std::printf("the loader had ended at the exit: %s\n", loaderEnded ? "yes" : "no");
    std::printf("threads left: %d\n", testkit::threadCount());
    std::fflush(stdout);
    return code;
}
