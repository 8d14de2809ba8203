/*
 * Platform services: the current application instance, language detection from the locale, and
 * opening web addresses by starting an external opener program. Shared settings (instance, locale
 * override, spawner, opener path) live in one lazily built AppState guarded by its mutex. Each
 * access locks briefly and copies values out before acting. openURL accepts only http and https,
 * hands the address to an installed spawner if there is one, and otherwise starts the opener with
 * posix_spawn. It then schedules a per-frame poll that reaps the child and calls whenFailed when
 * it exits non-zero or by a signal.
 */
#include "platform/application.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/base/scheduler.h"
#include "platform/log.h"
#include "platform/scene/director.h"

// Passed to posix_spawn, so the opener inherits the program's environment.
extern char** environ;

namespace qv {

namespace {

struct AppState {
    std::mutex mutex;
    Application* instance = nullptr;
    std::optional<std::string> localeOverride;
    Application::Spawner spawner;
    std::string openerPath;
};

AppState& state() {
    // Built on first call, so it exists before any Application constructor or static caller uses
    // it.
    static AppState s;
    return s;
}

std::string localeName() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // A set override wins even when empty, which then yields no language and so English.
        if (state().localeOverride) return *state().localeOverride;
    }
    // Checked in POSIX precedence order; unset and empty variables are skipped.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return {};
}

// "zh_CN.UTF-8" -> "zh"; "C" / "POSIX" / "" -> "".
std::string languagePart(const std::string& name) {
    std::string lang;
    for (char c : name) {
        // The language ends at the first separator, lower-cased: "zh_CN.UTF-8" gives "zh", "pt-BR"
        // gives "pt".
        if (c == '_' || c == '.' || c == '@' || c == '-') break;
        lang += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lang == "c" || lang == "posix") return {};
    return lang;
}

bool startsWithNoCase(const std::string& s, const char* prefix) {
    for (std::size_t i = 0; prefix[i]; ++i) {
        if (i >= s.size()) return false;
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

// Starts the program with an argument vector; its process id, or -1.
pid_t spawnOpener(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // posix_spawn takes char*; the strings in args outlive the call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Only the standard streams go to the opener: the browser it starts outlives the
    // program, and would otherwise keep the program's files and sockets open.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closes descriptor 3 and above in the child only.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, hence logging rc.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        qvLog("cannot start %s (error %d)", program.c_str(), rc);
        return -1;
    }
    return pid;
}

// A started opener, polled every frame until it ends (a waitpid that does not wait), so
// that its outcome is known and it is reaped without a thread that could outlive the
// program.
struct OpenerWatch {
    pid_t pid = -1;  // -1 once reaped
    std::function<void()> whenFailed;
    // A watch dropped before its opener ended (the director's reset at the exit) reaps it
    // if it has ended by then; a running one is left to the system.
    ~OpenerWatch() {
        // WNOHANG keeps destruction from blocking on an opener still running.
        if (pid > 0) waitpid(pid, nullptr, WNOHANG);
    }
};

void pollOpener(const std::shared_ptr<OpenerWatch>& watch) {
    int status = 0;
    pid_t r = 0;
    do {
        r = waitpid(watch->pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return;  // still running: a slow failure is still a failure, so keep watching
    watch->pid = -1;
    // Taken into a local first, so it can still be called after the watch's callback is
    // unscheduled below.
    const std::function<void()> whenFailed = std::move(watch->whenFailed);
    watch->whenFailed = nullptr;
    // The outcome is known, so the per-frame poll stops.
    Director::getInstance()->getScheduler()->unscheduleAllForTarget(watch.get());
    // r < 0: the opener cannot be waited for (reaped elsewhere); nothing is known of it.
    if (r < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) return;
    if (WIFEXITED(status)) qvLog("the browser opener ended with exit %d: no browser opened", WEXITSTATUS(status));
    else qvLog("the browser opener ended by signal %d: no browser opened", WTERMSIG(status));
    if (whenFailed) whenFailed();
}

}  // namespace

Application::Application() {
    std::lock_guard<std::mutex> lock(state().mutex);
    // The most recently constructed application becomes the instance.
    state().instance = this;
}

Application::~Application() {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Cleared only if no later application has taken over.
    if (state().instance == this) state().instance = nullptr;
}

Application* Application::getInstance() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().instance) return state().instance;
    }
    // When none is constructed, a static default is returned instead of null.
    static Application fallback;
    return &fallback;
}

LanguageType Application::getCurrentLanguage() {
    static const struct {
        const char* code;
        LanguageType type;
    } table[] = {
        {"en", LanguageType::ENGLISH},   {"zh", LanguageType::CHINESE},    {"fr", LanguageType::FRENCH},
        {"it", LanguageType::ITALIAN},   {"de", LanguageType::GERMAN},     {"es", LanguageType::SPANISH},
        {"nl", LanguageType::DUTCH},     {"ru", LanguageType::RUSSIAN},    {"ko", LanguageType::KOREAN},
        {"ja", LanguageType::JAPANESE},  {"hu", LanguageType::HUNGARIAN},  {"pt", LanguageType::PORTUGUESE},
        {"ar", LanguageType::ARABIC},    {"nb", LanguageType::NORWEGIAN},  {"no", LanguageType::NORWEGIAN},
        {"pl", LanguageType::POLISH},    {"tr", LanguageType::TURKISH},    {"uk", LanguageType::UKRAINIAN},
        {"ro", LanguageType::ROMANIAN},  {"bg", LanguageType::BULGARIAN},
    };
    const std::string lang = languagePart(localeName());
    for (const auto& e : table) {
        if (lang == e.code) return e.type;
    }
    // Unknown or empty languages fall back to English; both "nb" and "no" map to Norwegian.
    return LanguageType::ENGLISH;
}

std::string Application::getCurrentLanguageCode() {
    const std::string lang = languagePart(localeName());
    // "C" gives an empty language and so "en"; "pt_BR" gives "pt".
    if (lang.size() < 2) return "en";
    return lang.substr(0, 2);
}

bool Application::isWebAddress(const std::string& url) {
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

std::string Application::openerPath() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().openerPath.empty() ? std::string(kDefaultOpener) : state().openerPath;
}

void Application::setOpenerPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().openerPath = path;
}

bool Application::openURL(const std::string& url, std::function<void()> whenFailed) {
    if (!isWebAddress(url)) {
        qvLog("openURL refused an address that is not http or https");
        return false;
    }
    Spawner spawner;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Copied under the lock and called without it, so the spawner may itself use these setters
        // without deadlocking on the mutex.
        spawner = state().spawner;
    }
    const std::string opener = openerPath();
    const std::vector<std::string> argv{"xdg-open", url};
    // An installed spawner's answer is returned directly: no executable check, no watch, and
    // whenFailed is never called.
    if (spawner) return spawner(opener, argv);
    // Checked up front so a missing opener gets its own log line before any spawn attempt.
    if (access(opener.c_str(), X_OK) != 0) {
        qvLog("cannot open the browser: %s is missing", opener.c_str());
        return false;
    }
    const pid_t pid = spawnOpener(opener, argv);
    if (pid <= 0) {
        qvLog("cannot open the browser: %s did not start", opener.c_str());
        return false;
    }
    auto watch = std::make_shared<OpenerWatch>();
    watch->pid = pid;
    watch->whenFailed = std::move(whenFailed);
    // Interval 0 polls every frame. The watch pointer is the scheduler key that pollOpener uses to
    // unschedule.
    Director::getInstance()->getScheduler()->schedule([watch](float) { pollOpener(watch); }, watch.get(), 0.0f,
                                                      false, "openerWatch");
    // True means the opener started, not that a browser opened; a later failure comes only through
    // whenFailed.
    return true;
}

void Application::setLocaleOverride(std::optional<std::string> name) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().localeOverride = std::move(name);
}

void Application::setSpawner(Spawner spawner) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().spawner = std::move(spawner);
}

}  // namespace qv
