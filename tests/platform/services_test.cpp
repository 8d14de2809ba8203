#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <set>
#include <thread>

#include "platform/application.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/locale.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/string_utils.h"
#include "platform/value.h"
#include "testkit/process.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

using namespace qv;

TEST(StringUtils, FormatHasNoLengthLimit) {
    EXPECT_EQ(StringUtils::format("%s_%0d", "07101530", 42), "07101530_42");
    EXPECT_EQ(StringUtils::format("%s", ""), "");
    const std::string big(100000, 'q');
    const std::string out = StringUtils::format("<%s|%d>", big.c_str(), 7);
    EXPECT_EQ(out.size(), big.size() + 4);
    EXPECT_EQ(out.substr(out.size() - 3), "|7>");
}

TEST(StringUtils, Utf8ToUtf16AndBack) {
    const struct {
        const char* utf8;
        std::u16string utf16;
        bool ok;
    } cases[] = {
        {"", u"", true},
        {"abc", u"abc", true},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", true},
        {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587", true},
        {"\xF0\x9F\x98\x80", u"\U0001F600", true},  // surrogate pair: 2 code units
        {"\xC3", u"", false},                         // truncated
        {"\xC0\xAF", u"", false},                     // overlong
        {"\xED\xA0\x80", u"", false},                 // encoded surrogate
        {"\xF4\x90\x80\x80", u"", false},             // above U+10FFFF
        {"a\xFF", u"", false},
    };
    for (const auto& c : cases) {
        std::u16string out = u"junk";
        EXPECT_EQ(StringUtils::UTF8ToUTF16(c.utf8, out), c.ok) << c.utf8;
        EXPECT_EQ(out, c.utf16) << c.utf8;
        if (c.ok) {
            std::string back;
            EXPECT_TRUE(StringUtils::UTF16ToUTF8(out, back));
            EXPECT_EQ(back, c.utf8);
        }
    }
    std::u16string twelve;
    ASSERT_TRUE(StringUtils::UTF8ToUTF16("\xF0\x9F\x98\x80x", twelve));
    EXPECT_EQ(twelve.size(), 3u);
    std::string out = "junk";
    EXPECT_FALSE(StringUtils::UTF16ToUTF8(std::u16string(1, char16_t(0xD800)), out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(StringUtils::UTF16ToUTF8(std::u16string{char16_t(0xDC00), u'a'}, out));
}

// The numeric locale stays "C" whatever the user's locale says, so number text in files
// always uses a decimal point.
TEST(NumericLocale, PinnedLocaleKeepsTheDecimalPoint) {
    testkit::TempDir dir;
    const std::string locDir = dir.path() + "locales";
    std::filesystem::create_directories(locDir);
    const auto made = testkit::runProcess({"localedef", "-i", "de_DE", "-f", "UTF-8", locDir + "/de_DE.UTF-8"});
    setenv("LOCPATH", locDir.c_str(), 1);
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (german) {
        // The user locale really does change formatting before pinning...
        EXPECT_EQ(StringUtils::format("%.3f", 1.5), "1,500");
    }
    pinNumericLocale();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(StringUtils::format("%.3f", 1.5), "1.500");
    EXPECT_EQ(Value("2.5").asDouble(), 2.5);
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    if (!german) GTEST_SKIP() << "no German locale could be made (" << made.output << "); only the pin was checked";
}

TEST(Application, LanguageFromTheLocaleEnvironment) {
    const struct {
        const char* locale;
        LanguageType type;
        const char* code;
    } cases[] = {
        {"zh_CN.UTF-8", LanguageType::CHINESE, "zh"},  {"zh_TW", LanguageType::CHINESE, "zh"},
        {"ja_JP.UTF-8", LanguageType::JAPANESE, "ja"}, {"ko_KR.eucKR", LanguageType::KOREAN, "ko"},
        {"de_DE@euro", LanguageType::GERMAN, "de"},    {"en_GB.UTF-8", LanguageType::ENGLISH, "en"},
        {"C", LanguageType::ENGLISH, "en"},            {"POSIX", LanguageType::ENGLISH, "en"},
        {"", LanguageType::ENGLISH, "en"},             {"xx_YY", LanguageType::ENGLISH, "xx"},
    };
    for (const auto& c : cases) {
        Application::setLocaleOverride(std::string(c.locale));
        EXPECT_EQ(Application::getCurrentLanguage(), c.type) << c.locale;
        EXPECT_EQ(Application::getCurrentLanguageCode(), c.code) << c.locale;
    }
    Application::setLocaleOverride(std::nullopt);

    // Without an override the environment decides, LC_ALL first.
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    setenv("LANG", "ko_KR.UTF-8", 1);
    EXPECT_EQ(Application::getCurrentLanguage(), LanguageType::JAPANESE);
    setenv("LC_ALL", "", 1);
    unsetenv("LC_MESSAGES");
    EXPECT_EQ(Application::getCurrentLanguage(), LanguageType::KOREAN);
    unsetenv("LC_ALL");
    unsetenv("LANG");
}

TEST(Application, OpenUrlOnlyHandsHttpAddressesToXdgOpen) {
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    Application::setSpawner([&](const std::string& program, const std::vector<std::string>& argv) {
        calls.emplace_back(program, argv);
        return true;
    });
    const struct {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://example.com/register.html", true},
        {"http://example.com/main.html?a=1&b=$(rm -rf ~)", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"mailto:someone@example.com", false},
        {"--help", false},
        {" http://example.com", false},
        {"http:/example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        calls.clear();
        EXPECT_EQ(Application::openURL(c.url), c.opened) << c.url;
        if (c.opened) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].first, "/usr/bin/xdg-open");
            EXPECT_EQ(calls[0].second, (std::vector<std::string>{"xdg-open", c.url}));  // one argument, as is
        } else {
            EXPECT_TRUE(calls.empty()) << c.url;
        }
    }
    Application::setSpawner({});
}

// The program opens pages through the opener Debian's xdg-utils installs, and the set-up
// script installs that package; a missing opener is a false answer, not a crash.
TEST(Application, TheOpenerIsXdgUtilsXdgOpenAndTheSetUpInstallsIt) {
    EXPECT_EQ(Application::openerPath(), "/usr/bin/xdg-open");
    std::ifstream packages(std::string(QV_SOURCE_DIR) + "/scripts/packages.txt");
    ASSERT_TRUE(packages.good());
    std::set<std::string> names;
    for (std::string line; std::getline(packages, line);) names.insert(line);
    EXPECT_EQ(names.count("xdg-utils"), 1u);

    Application::setOpenerPath("/nonexistent/xdg-open");
    EXPECT_FALSE(Application::openURL("https://example.com/register.html"));
    Application::setOpenerPath("");
    EXPECT_EQ(Application::openerPath(), "/usr/bin/xdg-open");
}

namespace {

// A stand-in for xdg-open in the test's folder: it writes its argument vector, one per
// line, next to itself, then does what body says.
std::string fakeOpener(const testkit::TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.file(name);
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$0.args\"\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Steps frames until this process has no child left (the opener was reaped), at most 60 s.
bool framesUntilNoChild() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!testkit::childProcesses().empty() && std::chrono::steady_clock::now() < until) {
        testkit::stepFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return testkit::childProcesses().empty();
}

class Opener : public testkit::SceneTest {
protected:
    void TearDown() override {
        Application::setOpenerPath("");
        SceneTest::TearDown();
    }
    testkit::TempDir dir;
};

}  // namespace

// The opener is started and then watched, without a thread of its own: when it ends in
// failure (xdg-open without a browser says "no method available" and exits non-zero) the
// caller hears of it on the UI thread; when it ends well, however late, it does not. It is
// reaped either way.
TEST_F(Opener, AFailingOpenerIsToldAndEveryOpenerIsReaped) {
    const std::string url = "https://example.com/register.html?a=1&b=2";
    const struct {
        const char* way;
        const char* body;
        bool told;
    } cases[] = {
        {"the browser opens", "exit 0", false},
        {"no browser", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", true},
        {"no browser, found out a moment later", "sleep 0.5; exit 4", true},
        {"the browser takes a moment", "sleep 0.5; exit 0", false},
        {"the opener is killed", "kill -KILL $$", true},
    };
    // A descriptor the program holds without close-on-exec must not reach the opener (nor the
    // browser it starts, which outlives the program).
    const int held = ::open(dir.write("held", "x").c_str(), O_RDONLY);
    ASSERT_GE(held, 3);
    const int threads = testkit::threadCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        const std::string opener =
            fakeOpener(dir, "xdg-open",
                       "if [ -e /proc/$$/fd/" + std::to_string(held) + " ]; then printf yes; else printf no; fi > \"$0.held\"\n" +
                           c.body);
        Application::setOpenerPath(opener);
        int told = 0;
        ASSERT_TRUE(Application::openURL(url, [&told] { ++told; }));
        EXPECT_EQ(testkit::threadCount(), threads) << "a thread was started for the opener";
        EXPECT_EQ(told, 0) << "told before the opener had ended";
        ASSERT_TRUE(framesUntilNoChild()) << "the opener was not reaped";
        EXPECT_EQ(told, c.told ? 1 : 0);
        EXPECT_EQ(testkit::readFile(opener + ".args"), opener + "\n" + url + "\n") << "one argument, as it is";
        EXPECT_EQ(testkit::readFile(opener + ".held"), "no") << "descriptor " << held << " reached the opener";
    }
    ::close(held);
}

// An opener slow to fail (xdg-open on a busy machine took about ten seconds to find no
// browser) is watched until it ends, however long: its failure is told then, once, and it
// is reaped. The stand-in holds until the test lets it go, so nothing rests on how fast the
// machine is; more than ten seconds and their frames pass while it holds.
TEST_F(Opener, OneSlowToFailIsToldWhenItEnds) {
    const std::string opener = fakeOpener(dir, "xdg-open", "read line < \"$0.gate\"; exit 3");
    ASSERT_EQ(::mkfifo((opener + ".gate").c_str(), 0600), 0);
    Application::setOpenerPath(opener);
    const int threads = testkit::threadCount();
    int told = 0;
    ASSERT_TRUE(Application::openURL("https://example.com/", [&told] { ++told; }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int frames = 0; frames < 700 || std::chrono::steady_clock::now() < until; ++frames) {
        testkit::stepFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(told, 0) << "told while the opener was still looking";
    ASSERT_EQ(testkit::childProcesses().size(), 1u) << "the opener is no longer there to be let go";
    EXPECT_EQ(testkit::threadCount(), threads) << "a thread was started for the opener";
    std::ofstream(opener + ".gate") << "go\n";  // its read returns: exit 3
    ASSERT_TRUE(framesUntilNoChild()) << "the opener was not reaped";
    EXPECT_EQ(told, 1);
}

TEST(Application, InstanceIsTheLiveApplicationObject) {
    Application* fallback = Application::getInstance();
    ASSERT_NE(fallback, nullptr);
    {
        Application app;
        EXPECT_EQ(Application::getInstance(), &app);
    }
    EXPECT_EQ(Application::getInstance(), fallback);
}

TEST(Device, DpiIsFixedUnlessSet) {
    EXPECT_EQ(Device::getDPI(), 96);
    Device::setDPI(144);
    EXPECT_EQ(Device::getDPI(), 144);
    Device::setDPI(0);
    EXPECT_EQ(Device::getDPI(), 96);
}

TEST(Clock, FixedTimeForTests) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 6;
    tm.tm_mday = 10;
    tm.tm_hour = 15;
    tm.tm_min = 30;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    Clock::setFixedTime(std::chrono::system_clock::from_time_t(t));
    EXPECT_EQ(Clock::nowSeconds(), t);
    const std::tm local = Clock::localNow();
    EXPECT_EQ(local.tm_mon, 6);
    EXPECT_EQ(local.tm_mday, 10);
    EXPECT_EQ(local.tm_hour, 15);
    Clock::setFixedTime(std::nullopt);
    EXPECT_GT(Clock::nowSeconds(), t);
}

TEST(Random, RuntimeGeneratorMatchesTheClassicSequence) {
    // The first values of the Windows C runtime after srand(1) and srand(42).
    qv::srand(1);
    const int expect1[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expect1) EXPECT_EQ(qv::rand(), e);
    qv::srand(42);
    const int first42 = qv::rand();
    EXPECT_EQ(first42, 175);
    // One state per thread: another thread's seeding does not disturb this one.
    qv::srand(1);
    std::thread([] {
        qv::srand(999);
        qv::rand();
    }).join();
    EXPECT_EQ(qv::rand(), 41);
    for (int i = 0; i < 1000; ++i) {
        const int r = qv::rand();
        EXPECT_TRUE(r >= 0 && r <= QV_RAND_MAX);
    }
}

TEST(Random, SeededSharedEngineRepeats) {
    RandomHelper::seed(7);
    std::vector<int> a;
    for (int i = 0; i < 20; ++i) a.push_back(RandomHelper::random_int(0, 1000));
    RandomHelper::seed(7);
    std::vector<int> b;
    for (int i = 0; i < 20; ++i) b.push_back(RandomHelper::random_int(0, 1000));
    EXPECT_EQ(a, b);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int r = RandomHelper::random_int(0, 99);
        ASSERT_TRUE(r >= 0 && r <= 99);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 100u);  // both ends reachable
    EXPECT_EQ(RandomHelper::random_int(5, 3), 5);
}

TEST(Log, LinesFromManyThreadsStayWhole) {
    std::vector<std::string> lines;
    setLogSink([&](const std::string& l) { lines.push_back(l); });  // called under the log's lock
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) qvLog("thread %d line %d %s", t, i, std::string(200, 'a' + t).c_str());
        });
    }
    for (auto& th : threads) th.join();
    setLogSink({});
    ASSERT_EQ(lines.size(), 300u);
    for (const auto& l : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(l.c_str(), "thread %d line %d", &t, &i), 2);
        EXPECT_EQ(l.substr(l.size() - 200), std::string(200, static_cast<char>('a' + t)));
    }
}

TEST(Value, ConversionsNeverMisbehave) {
    EXPECT_EQ(Value(std::nanf("")).asInt(), 0);
    EXPECT_EQ(Value(1e30).asInt(), 2147483647);
    EXPECT_EQ(Value(-1e30f).asInt(), -2147483647 - 1);
    EXPECT_EQ(Value(-2.9).asInt(), -2);
    EXPECT_EQ(Value("99999999999").asInt(), 2147483647);
    EXPECT_EQ(Value("abc").asInt(), 0);
    EXPECT_EQ(Value(3).asString(), "3");
    EXPECT_EQ(Value(0.5f).asString(), "0.5");
    EXPECT_EQ(Value(true).asString(), "true");
    EXPECT_FALSE(Value("false").asBool());
    EXPECT_FALSE(Value("0").asBool());
    EXPECT_TRUE(Value("yes").asBool());
    EXPECT_TRUE(Value().isNull());
    const Value three(3);
    EXPECT_TRUE(three.asValueMap().empty());  // const view of another kind: empty
    EXPECT_EQ(three.getType(), Value::Type::INTEGER);

    ValueMap m;
    m["k"] = Value("v");
    Value mv(m);
    Value copy = mv;
    copy.asValueMap()["k"] = Value("changed");
    EXPECT_EQ(mv.asValueMap().at("k").asString(), "v");  // deep copy
    EXPECT_NE(copy, mv);
    Value moved = std::move(copy);
    EXPECT_EQ(moved.asValueMap().at("k").asString(), "changed");
    ValueVector vv{Value(1), Value("two"), Value(ValueVector{Value(3.0)})};
    Value v(vv);
    EXPECT_EQ(v.asValueVector()[2].asValueVector()[0].asDouble(), 3.0);
}
