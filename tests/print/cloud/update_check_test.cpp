// The update check: the version description read token by token, the version
// comparison, and a whole check against the stand-in update server.

#include <gtest/gtest.h>

#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/log.h"
#include "platform/network/service_settings.h"
#include "platform/scene/director.h"
#include "platform/user_default.h"
#include "print/cloud/update_check.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "tools/standin_kit.h"
#include "tools/update_server.h"

using namespace qv;
using namespace qv::cloud;
using qv::tools::UpdateServer;
using qv::tools::UpdateVariant;

namespace {

TEST(UpdateCheck, VersionsCompareAsWholeNumbersWithTheSameNumberOfParts) {
    const struct {
        const char* candidate;
        bool newer;
    } rows[] = {
        {"1.4.0.1", true},  {"1.4.0.10", true}, {"2.0.0.0", true},   {"1.4.0.0", false},
        {"1.3.9.9", false}, {"1.5", false},     {"1.4.0.x", false},  {"1.4.0", false},
        {"", false},        {"1.4.0.99999999999", true}, {"99999999999.0.0.0", true}, {"1.4.0.1x", true},
    };
    for (const auto& row : rows) EXPECT_EQ(isNewerVersion(row.candidate, "1.4.0.0"), row.newer) << row.candidate;
    // Equal versions are never newer, also when a part is past 32 bits.
    EXPECT_FALSE(isNewerVersion("99999999999.0.0.0", "99999999999.0.0.0"));
}

TEST(UpdateCheck, DescriptionTokens) {
    // CR LF, LF and commas all end a token. Empty tokens and the space before c are dropped, and
    // the trailing text with no line break after it (last) is no token.
    EXPECT_EQ(splitDescription("a\r\nb,, c\nlast"), (std::vector<std::string>{"a", "b", "c"}));
    // A 600-byte token is cut to kMaxTokenBytes rather than refused.
    EXPECT_EQ(splitDescription(std::string(600, 'x') + "\n")[0].size(), kMaxTokenBytes);
    EXPECT_EQ(addressInToken("url=http://h/x"), "http://h/x");
    EXPECT_EQ(addressInToken("url=https://h/x"), "https://h/x");
    // Only http and https addresses are taken from a url= token; any other scheme gives an empty
    // string.
    EXPECT_EQ(addressInToken("url=ftp://h/x"), "");
    const std::string text = "[general]\r\nversion=1.4.0.1\r\nurl=https://h/setup.exe\r\n"
                             "CN.intro=http://h/cn.txt\r\nUS.intro=http://h/us.txt\r\n";
    // The last argument picks the introduction: false takes US.intro, and true, below, takes
    // CN.intro.
    auto us = readDescription(text, "1.4.0.0", false);
    ASSERT_TRUE(us);
    EXPECT_EQ(us->installerUrl, "https://h/setup.exe");
    EXPECT_EQ(us->introUrl, "http://h/us.txt");
    EXPECT_EQ(readDescription(text, "1.4.0.0", true)->introUrl, "http://h/cn.txt");
    // substr(9) drops the nine characters of [general]. Under another section name the same keys
    // announce nothing.
    EXPECT_FALSE(readDescription("[other]" + text.substr(9), "1.4.0.0", false));
    // The first line is the heading and the second the version line. The rest stays together with
    // its own CR LF, and a single line is all heading.
    const IntroText intro = splitIntro("Heading\r\nVersion 1.4.0.1\r\nOne\r\nTwo");
    EXPECT_EQ(intro.heading, "Heading");
    EXPECT_EQ(intro.version, "Version 1.4.0.1");
    EXPECT_EQ(intro.details, "One\r\nTwo");
    EXPECT_EQ(splitIntro("only").heading, "only");
}

// Every description the stand-in serves, read as the check reads it (the stand-in's own
// bytes are the oracle for what it sends).
TEST(UpdateCheck, TheStandInsDescriptions) {
    // Announced means readDescription returns a description against 1.4.0.0. Equal, Older and
    // TwoPartVersion fail the version comparison, while OneCommaLine is read because commas
    // separate tokens like line breaks.
    const struct {
        UpdateVariant variant;
        bool announced;
    } rows[] = {
        {UpdateVariant::Newer, true},          {UpdateVariant::Equal, false},
        {UpdateVariant::Older, false},         {UpdateVariant::TwoPartVersion, false},
        {UpdateVariant::NoFinalLineBreak, false}, {UpdateVariant::OneCommaLine, true},
        {UpdateVariant::MissingIntro, true},   {UpdateVariant::HttpsInstaller, true},
        {UpdateVariant::LongToken, true},
    };
    for (const auto& row : rows) {
        UpdateServer server(row.variant);
        bool found = false;
        // body() returns the bytes the server would send for that path without any request, and
        // sets found when it serves that path at all.
        const std::string bytes = server.body(UpdateServer::kAppInfoPath, found);
        ASSERT_TRUE(found);
        auto d = readDescription(bytes, "1.4.0.0", false);
        EXPECT_EQ(d.has_value(), row.announced) << static_cast<int>(row.variant);
        // With the US introduction asked for, every announced description except LongToken carries
        // an http or https installer and the US introduction's address.
        if (d && row.variant != UpdateVariant::LongToken) {
            EXPECT_TRUE(d->installerUrl.rfind("http", 0) == 0) << d->installerUrl;
            EXPECT_NE(d->introUrl.find("intro_us"), std::string::npos);
        }
        if (d && row.variant == UpdateVariant::LongToken) {
            // The long installer address is cut, not dropped, so the description is still
            // announced.
            EXPECT_LE(d->installerUrl.size(), kMaxTokenBytes);
        }
    }
}

// Each test runs a real check against an UpdateServer, with a settings file of its own and a
// listener counting update-ready events.
class UpdateRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings of these tests stay in their own file: other test programs read the
        // shared one in parallel.
        savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        // Clears the check state an earlier test left, so events, the ready flag and the dialog
        // claim start fresh.
        resetUpdateCheck();
        // Each kUpdateReadyEvent dispatched adds one to events; the tests wait on this count.
        listener = Director::getInstance()->getEventDispatcher()->addCustomEventListener(
            kUpdateReadyEvent, [this](EventCustom*) { ++events; });
    }
    void TearDown() override {
        Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
        testkit::stepFrames(1);
        // The log sinks set by the tests capture their local vectors, so the sink is cleared
        // before those are gone.
        setLogSink(nullptr);
        resetUpdateCheck();
        UserDefault::getInstance()->setFilePath(savedSettings);
    }
    // The server must be listening, and its address stored under kUpdateServerKey, before
    // startUpdateCheck runs.
    void start(UpdateServer& server) {
        ASSERT_TRUE(server.start());
        UserDefault::getInstance()->setStringForKey(network::kUpdateServerKey, server.address());
        startUpdateCheck();
    }
    EventListener* listener = nullptr;
    int events = 0;
    testkit::TempDir dir;
    std::string savedSettings;
};

TEST_F(UpdateRun, ANewerVersionIsAnnouncedOnceWithItsIntroduction) {
    UpdateServer server(UpdateVariant::Newer);
    start(server);
    ASSERT_TRUE(testkit::pumpUntil([&] { return events > 0; }));
    bool found = false;
    // The introduction kept in the state is byte for byte what the server sends at kIntroUsPath.
    EXPECT_EQ(updateState().introText, server.body(UpdateServer::kIntroUsPath, found));
    // The ready flag and the dialog claim can each be taken once; a second call finds them gone.
    EXPECT_TRUE(takeUpdateReady());
    EXPECT_FALSE(takeUpdateReady());
    EXPECT_TRUE(claimUpdateDialog());
    EXPECT_FALSE(claimUpdateDialog());
    // Starting again replaces the downloader of the first check safely.
    startUpdateCheck();
    startUpdateCheck();
    ASSERT_TRUE(testkit::pumpUntil([&] { return events == 2; }));
    testkit::pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(events, 2);
}

TEST_F(UpdateRun, OnlyAServerThatAnswersCountsAsChecked) {
    // Any description the server delivers counts, also one that announces nothing.
    UpdateServer server(UpdateVariant::Equal);
    ASSERT_TRUE(server.start());
    UserDefault::getInstance()->setStringForKey(network::kUpdateServerKey, server.address());
    int answered = 0;
    // The callback runs once the server has delivered a description, whether or not it announces
    // anything. Equal announces nothing, so there is no event.
    startUpdateCheck([&answered] { ++answered; });
    ASSERT_TRUE(testkit::pumpUntil([&] { return answered > 0; }));
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(events, 0);

    // Nobody listening on the port (the update server not started yet): never answered.
    std::vector<std::string> lines;
    setLogSink([&lines](const std::string& line) {
        if (line.find("Failed to download") != std::string::npos) lines.push_back(line);
    });
    // With the server stopped, the download fails: the failure is logged with the appInfo
    // identifier, and the callback never runs.
    server.stop();
    answered = 0;
    startUpdateCheck([&answered] { ++answered; });
    ASSERT_TRUE(testkit::pumpUntil([&] { return !lines.empty(); }));
    EXPECT_EQ(answered, 0);
    EXPECT_NE(lines[0].find("identifier(appInfo)"), std::string::npos);
}

TEST_F(UpdateRun, AMissingIntroductionIsOneLogLineAndNothingElse) {
    std::vector<std::string> lines;
    setLogSink([&lines](const std::string& line) {
        if (line.find("Failed to download") != std::string::npos) lines.push_back(line);
    });
    UpdateServer server(UpdateVariant::MissingIntro);
    start(server);
    // MissingIntro announces a version but has no introduction to fetch. The result is exactly one
    // failure line naming the Quorvel identifier, no event and no ready flag.
    ASSERT_TRUE(testkit::pumpUntil([&] { return !lines.empty(); }));
    testkit::pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("identifier(Quorvel)"), std::string::npos);
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(takeUpdateReady());
}

}  // namespace
