#pragma once
// The application services the program asks of the framework: the system language and
// opening a web address in the user's browser.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv {

enum class LanguageType {
    ENGLISH = 0,
    CHINESE,
    FRENCH,
    ITALIAN,
    GERMAN,
    SPANISH,
    DUTCH,
    RUSSIAN,
    KOREAN,
    JAPANESE,
    HUNGARIAN,
    PORTUGUESE,
    ARABIC,
    NORWEGIAN,
    POLISH,
    TURKISH,
    UKRAINIAN,
    ROMANIAN,
    BULGARIAN,
};

class Application {
public:
    // Runs a program by absolute path with an argument vector (argv[0] included); true
    // when it was started.
    using Spawner = std::function<bool(const std::string& program, const std::vector<std::string>& argv)>;

    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application object of the process: the one constructed last and still alive,
    // otherwise a plain shared instance.
    static Application* getInstance();

    // System language from the locale environment (LC_ALL, then LC_MESSAGES, then LANG;
    // the first that is set and not empty). "C", "POSIX" and unknown languages are English.
    static LanguageType getCurrentLanguage();
    // Two-letter ISO 639 code of the system language ("en" for "C" and unset).
    static std::string getCurrentLanguageCode();

    // Opens url in the browser through the opener, /usr/bin/xdg-open (argument vector, no
    // shell). Only http:// and https:// addresses are opened; anything else is refused
    // (false). False as well when the opener is missing or could not be started.
    //
    // A started opener is watched from the UI thread's scheduler, with no thread of its
    // own, until it ends, however long that takes: xdg-open may spend many seconds on a busy
    // machine before it finds no browser ("no method available", exit 3), and it waits for a
    // browser it had to start. When it ends in failure, whenFailed runs on the UI thread;
    // when it ends well it has opened the page. The opener is reaped when it ends; one still
    // running when the program ends is left running (it may be the person's browser), and
    // the system reaps it then. UI thread.
    static bool openURL(const std::string& url, std::function<void()> whenFailed = {});
    // Whether url is an address openURL would hand to the opener.
    static bool isWebAddress(const std::string& url);
    // The opener's absolute path: the program installed by Debian's xdg-utils.
    static constexpr const char* kDefaultOpener = "/usr/bin/xdg-open";
    static std::string openerPath();

    // ---- the program's life cycle (run) ----
    // Called once the view for the environment's mode is in place (see run); the program
    // builds its first scene here. False ends run with exit code 1.
    virtual bool applicationDidFinishLaunching() { return true; }
    // The window was minimised / restored.
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    // Sets the director's frame interval (seconds).
    virtual void setAnimationInterval(double interval);
    // Sets the GL context attributes before a window is made.
    virtual void initGLContextAttrs() {}

    // The main loop. Prepares the view for QV_VIEW_MODE (headless: a headless view;
    // offscreen: a hidden GL view of 1920 x 1080; window: none, the program makes its
    // window in applicationDidFinishLaunching), launches, then steps one frame per
    // animation interval (and shows it in the window) until the window is closed, the
    // director ends, or SIGINT / SIGTERM arrives. Returns the process's exit code.
    int run();
    // Asks run to return after the current frame (safe from a signal handler).
    static void requestStop();

    // Test hooks: a fixed locale name instead of the environment (empty value: back to
    // the environment), a spawner instead of posix_spawn (empty: back to default; what it
    // starts is not watched, so its true means opened), and another opener path (empty:
    // back to kDefaultOpener).
    static void setLocaleOverride(std::optional<std::string> localeName);
    static void setSpawner(Spawner spawner);
    static void setOpenerPath(const std::string& path);
};

}  // namespace qv
