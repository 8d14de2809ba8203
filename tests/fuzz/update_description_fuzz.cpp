// Fuzz target: what the update server sends: the version description "appInfo.txt" and the
// introduction text. The input is read as both.
//
// Tokens keep to their length, an announced version is newer than the running one, and the
// addresses taken start with the scheme the browser is allowed to open.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "print/cloud/update_check.h"

namespace {

void checkDescription(const std::string& bytes, bool chinese) {
    const auto d = qv::cloud::readDescription(bytes, "1.4.0.0", chinese);
    if (!d) return;
    if (!qv::cloud::isNewerVersion(d->version, "1.4.0.0")) std::abort();
    for (const std::string* url : {&d->installerUrl, &d->introUrl}) {
        if (url->size() > qv::cloud::kMaxTokenBytes) std::abort();
        if (!url->empty() && url->rfind("http:", 0) != 0 && url->rfind("https:", 0) != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const std::string& token : qv::cloud::splitDescription(bytes)) {
        if (token.empty() || token.size() > qv::cloud::kMaxTokenBytes) std::abort();
    }
    checkDescription(bytes, false);
    checkDescription(bytes, true);
    const qv::cloud::IntroText intro = qv::cloud::splitIntro(bytes);
    if (intro.heading.size() + intro.version.size() + intro.details.size() > bytes.size()) std::abort();
    return 0;
}
