#pragma once
// The update check: the version description "appInfo.txt" from the update server, a
// newer version's introduction text in the user's language family, then the flag and the
// event "EVENT_UPDATEREADY" that make the design screen show the update dialog.
//
// The check is started on the UI thread and its downloads report there, so the addresses
// and the text are only touched on that thread; the flag is atomic all the same, since a
// screen may poll it from anywhere. The update dialog is announced at most once per run.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::cloud {

inline constexpr const char* kUpdateReadyEvent = "EVENT_UPDATEREADY";
inline constexpr const char* kAppInfoPath = "/3dapp/public/Quorvel/appInfo.txt";
inline constexpr std::size_t kMaxTokenBytes = 511;

// Tokens separated by CR, LF, blank and comma; text after the last separator is no
// token; tokens longer than kMaxTokenBytes are cut to that length.
std::vector<std::string> splitDescription(const std::string& bytes);

// Dotted versions with the same number of parts, compared part by part on their leading
// digits (saturating, so "99999999999" cannot overflow).
bool isNewerVersion(const std::string& newVersion, const std::string& runningVersion);

// The address in a token from its first "http:" or "https:", whichever comes first; ""
// without one.
std::string addressInToken(const std::string& token);

struct UpdateDescription {
    std::string version;
    std::string installerUrl;
    std::string introUrl;
};
// The description when it announces a version newer than running; none otherwise.
std::optional<UpdateDescription> readDescription(const std::string& bytes, const std::string& runningVersion,
                                                 bool chinese);

// The introduction split at its first two CR LF: heading, version line, details.
struct IntroText {
    std::string heading, version, details;
};
IntroText splitIntro(const std::string& text);

// Process-wide state of the check (UI thread, except the flag).
struct UpdateState {
    std::atomic<bool> ready{false};
    std::string installerUrl;
    std::string introUrl;
    std::string introText;
};
UpdateState& updateState();

// Starts a check (replacing the downloader of an earlier one). UI thread. answered runs on
// the UI thread once the server has delivered the version description, whatever it says;
// never when the server cannot be reached or refuses.
void startUpdateCheck(std::function<void()> answered = {});
// Reads and clears the flag: true exactly once per announced update.
bool takeUpdateReady();
// Whether the dialog was shown in this run; marks it shown. The design screen asks this
// before it shows the dialog.
bool claimUpdateDialog();
// Called on the UI thread when an update is ready, just before the event is raised (the
// program's entry marks the design screen's flag here).
void setUpdateReadyHook(std::function<void()> hook);
const std::function<void()>& updateReadyHook();
// Ends a check still under way: its download is cancelled and its thread waited for, and
// nothing of it is delivered. The program's exit calls it.
void stopUpdateCheck();
// Tests: forgets the run's state and drops the downloader.
void resetUpdateCheck();

}  // namespace qv::cloud
