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

    // Opens url in the browser through /usr/bin/xdg-open (argument vector, no shell).
    // Only http:// and https:// addresses are opened; anything else is refused (false).
    static bool openURL(const std::string& url);

    // Test hooks: a fixed locale name instead of the environment (empty value: back to
    // the environment), and a spawner instead of posix_spawn (empty: back to default).
    static void setLocaleOverride(std::optional<std::string> localeName);
    static void setSpawner(Spawner spawner);
};

}  // namespace qv
