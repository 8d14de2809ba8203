#pragma once
// The stand-in update server: plain HTTP on loopback, GET only. It serves the version
// description "/3dapp/public/Quorvel/appInfo.txt" and the introduction texts it points
// to, in the forms the update check reads (CR LF line ends, a final line break), and a
// few variants that test the check's edge cases. Every other path gets 404. It stands
// behind the same front as the cloud service (tools/guarded_server.h): every request is
// read whole before a worker takes it, with the same deadlines, limits and refusals.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qv::tools {

enum class UpdateVariant {
    Newer,            // version 1.4.0.1
    Equal,            // 1.4.0.0
    Older,            // 1.3.9.9
    TwoPartVersion,   // 1.5
    NoFinalLineBreak, // 1.4.0.1, the last token not followed by a line break
    OneCommaLine,     // 1.4.0.1, every token on one line, separated by commas
    MissingIntro,     // 1.4.0.1, the introduction texts answer 404
    HttpsInstaller,   // 1.4.0.1, the installer link starts with "https:"
    LongToken,        // 1.4.0.1, the installer token is longer than 511 bytes
};

class UpdateServer {
public:
    static constexpr const char* kAppInfoPath = "/3dapp/public/Quorvel/appInfo.txt";
    static constexpr const char* kIntroUsPath = "/3dapp/public/Quorvel/intro_us.txt";
    static constexpr const char* kIntroCnPath = "/3dapp/public/Quorvel/intro_cn.txt";

    explicit UpdateServer(UpdateVariant variant = UpdateVariant::Newer, int port = 0);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    bool start();
    void stop();
    int port() const;
    std::string address() const;  // "http://127.0.0.1:<port>"
    void setVariant(UpdateVariant variant);

    // The bytes served for a path under the current variant (empty with found = false
    // for a 404).
    std::string body(const std::string& path, bool& found) const;
    // Whether the paths asked for are kept (see requestedPaths), for the tests that look at
    // them; by default none are, as the program has no use for them. Set before start.
    void keepRequestedPaths(bool keep);
    // The paths asked for last, oldest first: as many of the latest as fit in
    // kRequestedPathBytes (a path counts its length and the room its entry takes), so that
    // no run of requests, however long or many, makes the server keep more. Empty unless
    // they are kept.
    static constexpr std::size_t kRequestedPathBytes = 256 * 1024;
    std::vector<std::string> requestedPaths() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace qv::tools
