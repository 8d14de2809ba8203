/*
 * Looks for a newer program version through two downloads and keeps the result in one shared
 * UpdateState. startUpdateCheck replaces the downloader and fetches the app-info description,
 * whose success runs the caller's hook and then readDescription. Only when that reports a newer
 * version is the same downloader pointed at the intro file. The intro's arrival stores its text,
 * sets ready, runs the ready hook and dispatches kUpdateReadyEvent. takeUpdateReady and
 * claimUpdateDialog each consume a one-time flag, and resetUpdateCheck stops the download and
 * clears everything.
 */
#include "print/cloud/update_check.h"

#include <algorithm>
#include <memory>

#include "document/version.h"
#include "platform/application.h"
#include "platform/event/event_dispatcher.h"
#include "platform/log.h"
#include "platform/network/downloader.h"
#include "platform/network/service_settings.h"
#include "platform/scene/director.h"

namespace qv::cloud {

namespace {

// Carriage returns, newlines, spaces and commas all end a token.
bool isSeparator(char c) { return c == '\r' || c == '\n' || c == ' ' || c == ','; }

std::vector<long long> versionParts(const std::string& version, bool* ok) {
    std::vector<long long> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        const std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        long long value = 0;
        for (char c : part) {
            // Each part reads only its leading digits: "2.10rc.3" gives 2, 10 and 3, and a part
            // without a leading digit counts as 0.
            if (c < '0' || c > '9') break;
            value = std::min(value * 10 + (c - '0'), 1000000000000LL);
        }
        parts.push_back(value);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    *ok = !version.empty();
    return parts;
}

std::unique_ptr<network::Downloader>& downloader() {
    static std::unique_ptr<network::Downloader> d;
    return d;
}

std::atomic<bool>& dialogClaimed() {
    static std::atomic<bool> claimed{false};
    return claimed;
}

std::function<void()>& readyHook() {
    static std::function<void()> hook;
    return hook;
}

void logFailure(const network::DownloadTask& task, int code, int internal, const std::string& text) {
    qvLog("Failed to download : %s, identifier(%s) error code(%d), internal error code(%d) desc(%s)",
          task.requestURL.c_str(), task.identifier.c_str(), code, internal, text.c_str());
}

void onUpdateIntroDownloaded(const network::DownloadTask&, std::vector<unsigned char>& bytes) {
    UpdateState& state = updateState();
    state.introText.assign(bytes.begin(), bytes.end());
    // ready is set before the hook runs and the event is sent, so either of them may call
    // takeUpdateReady and find it true.
    state.ready = true;
    if (readyHook()) readyHook()();
    Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(kUpdateReadyEvent);
}

void onAppInfoDownloaded(const network::DownloadTask&, std::vector<unsigned char>& bytes) {
    const bool chinese = Application::getCurrentLanguage() == LanguageType::CHINESE;
    auto description = readDescription(std::string(bytes.begin(), bytes.end()), kProgramVersion, chinese);
    if (!description) return;
    UpdateState& state = updateState();
    state.installerUrl = description->installerUrl;
    state.introUrl = description->introUrl;
    // Without a downloader the intro is not fetched and ready stays false.
    if (!downloader()) return;
    // Replacing the success callback drops the wrapper holding the caller's answered hook, so the
    // intro download does not run it again.
    downloader()->setOnDataTaskSuccess(&onUpdateIntroDownloaded);
    downloader()->setOnTaskError(&logFailure);
    downloader()->createDownloadDataTask(state.introUrl, "Quorvel");
}

}  // namespace

std::vector<std::string> splitDescription(const std::string& bytes) {
    std::vector<std::string> tokens;
    std::string current;
    for (char c : bytes) {
        if (isSeparator(c)) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else if (current.size() < kMaxTokenBytes) {
            current += c;
        }
    }
    return tokens;
}

bool isNewerVersion(const std::string& newVersion, const std::string& runningVersion) {
    bool okNew = false, okRunning = false;
    const auto a = versionParts(newVersion, &okNew);
    const auto b = versionParts(runningVersion, &okRunning);
    // Versions with different part counts are never newer: "1.2.0" against "1.2" gives false.
    if (!okNew || !okRunning || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The first differing part decides: "1.10.0" is newer than "1.9.5" because 10 > 9.
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return false;
}

std::string addressInToken(const std::string& token) {
    const std::size_t http = token.find("http:");
    const std::size_t https = token.find("https:");
    // The scheme found first wins; npos is the largest size_t, so a scheme that is absent never
    // does.
    const std::size_t at = std::min(http, https);
    return at == std::string::npos ? "" : token.substr(at);
}

std::optional<UpdateDescription> readDescription(const std::string& bytes, const std::string& runningVersion,
                                                 bool chinese) {
    const auto tokens = splitDescription(bytes);
    // Expected layout: "[general]", a key=value token holding the version, a token with the
    // installer address, then the intro tokens. Fewer than five tokens or another first token
    // refuses the description.
    if (tokens.size() < 5 || tokens[0] != "[general]") return std::nullopt;
    UpdateDescription d;
    const std::size_t eq = tokens[1].find('=');
    d.version = eq == std::string::npos ? tokens[1] : tokens[1].substr(eq + 1);
    if (!isNewerVersion(d.version, runningVersion)) return std::nullopt;
    d.installerUrl = addressInToken(tokens[2]);
    const char* key = chinese ? "CN.intro" : "US.intro";
    for (std::size_t i = 3; i < tokens.size(); ++i) {
        // Only the first token containing the language's key is used; when none does, introUrl
        // stays empty.
        if (tokens[i].find(key) != std::string::npos) {
            d.introUrl = addressInToken(tokens[i]);
            break;
        }
    }
    return d;
}

IntroText splitIntro(const std::string& text) {
    IntroText out;
    // "Title\r\n2.1\r\nFixes" splits into heading "Title", version "2.1" and details "Fixes"; text
    // without a second break has no details.
    const std::size_t first = text.find("\r\n");
    if (first == std::string::npos) {
        out.heading = text;
        return out;
    }
    out.heading = text.substr(0, first);
    const std::string rest = text.substr(first + 2);
    const std::size_t second = rest.find("\r\n");
    if (second == std::string::npos) {
        out.version = rest;
        return out;
    }
    out.version = rest.substr(0, second);
    out.details = rest.substr(second + 2);
    return out;
}

UpdateState& updateState() {
    static UpdateState state;
    return state;
}

void startUpdateCheck(std::function<void()> answered) {
    // Clearing ready first keeps an earlier check's result from being taken as this one's.
    updateState().ready = false;
    // Deleting a downloader aborts its tasks and nothing of them is delivered afterwards.
    downloader() = std::make_unique<network::Downloader>();
    downloader()->setOnDataTaskSuccess(
        [answered = std::move(answered)](const network::DownloadTask& task, std::vector<unsigned char>& bytes) {
            if (answered) answered();
            onAppInfoDownloaded(task, bytes);
        });
    downloader()->setOnTaskError(&logFailure);
    downloader()->createDownloadDataTask(network::updateServerSetting() + kAppInfoPath, "appInfo");
}

void setUpdateReadyHook(std::function<void()> hook) { readyHook() = std::move(hook); }
const std::function<void()>& updateReadyHook() { return readyHook(); }

bool takeUpdateReady() { return updateState().ready.exchange(false); }

// Only the first call after a reset returns true; later calls find the flag already set.
bool claimUpdateDialog() { return !dialogClaimed().exchange(true); }

void stopUpdateCheck() { downloader().reset(); }

void resetUpdateCheck() {
    stopUpdateCheck();
    UpdateState& state = updateState();
    state.ready = false;
    state.installerUrl.clear();
    state.introUrl.clear();
    state.introText.clear();
    dialogClaimed() = false;
}

}  // namespace qv::cloud
