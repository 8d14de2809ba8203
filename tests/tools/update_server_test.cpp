// The stand-in update server: the version description in each of its variants, read the
// way the update check reads it (tokens between CR, LF, blank and comma; text after the
// last separator is no token), and the introduction texts.

#include <gtest/gtest.h>
#include <httplib.h>

#include "tools/update_server.h"

using namespace qv::tools;

namespace {

std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == ',') {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return out;  // an unterminated last token is dropped
}

TEST(UpdateServer, VariantsOfTheDescription) {
    UpdateServer server;
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    const struct {
        UpdateVariant variant;
        std::size_t tokenCount;
        const char* version;
        const char* installerStart;
        bool introFound;
    } cases[] = {
        {UpdateVariant::Newer, 5, "Version=1.4.0.1", "Setup=http:", true},
        {UpdateVariant::Equal, 5, "Version=1.4.0.0", "Setup=http:", true},
        {UpdateVariant::Older, 5, "Version=1.3.9.9", "Setup=http:", true},
        {UpdateVariant::TwoPartVersion, 5, "Version=1.5", "Setup=http:", true},
        {UpdateVariant::NoFinalLineBreak, 4, "Version=1.4.0.1", "Setup=http:", true},
        {UpdateVariant::OneCommaLine, 5, "Version=1.4.0.1", "Setup=http:", true},
        {UpdateVariant::MissingIntro, 5, "Version=1.4.0.1", "Setup=http:", false},
        {UpdateVariant::HttpsInstaller, 5, "Version=1.4.0.1", "Setup=https:", true},
        {UpdateVariant::LongToken, 5, "Version=1.4.0.1", "Setup=http:", true},
    };
    for (const auto& c : cases) {
        server.setVariant(c.variant);
        auto r = client.Get(UpdateServer::kAppInfoPath);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        const auto t = tokens(r->body);
        ASSERT_EQ(t.size(), c.tokenCount) << r->body;
        EXPECT_EQ(t[0], "[general]");
        EXPECT_EQ(t[1], c.version);
        EXPECT_EQ(t[2].rfind(c.installerStart, 0), 0u) << t[2];
        EXPECT_EQ(t[2].size() > 511, c.variant == UpdateVariant::LongToken);
        // One line: the only line break is the final one.
        EXPECT_EQ(r->body.find('\n') == r->body.size() - 1, c.variant == UpdateVariant::OneCommaLine);
        EXPECT_EQ(r->body.find(" "), std::string::npos);
        if (c.tokenCount == 5) {
            EXPECT_EQ(t[3].rfind("US.intro=" + server.address(), 0), 0u);
            EXPECT_EQ(t[4].rfind("CN.intro=" + server.address(), 0), 0u);
            // The introduction is fetched from the address in the token.
            const std::string path = t[3].substr(std::string("US.intro=").size() + server.address().size());
            auto intro = client.Get(path.c_str());
            ASSERT_TRUE(intro);
            EXPECT_EQ(intro->status, c.introFound ? 200 : 404);
            if (c.introFound) {
                // Heading CRLF version line CRLF details.
                const auto first = intro->body.find("\r\n");
                const auto second = intro->body.find("\r\n", first + 2);
                ASSERT_NE(second, std::string::npos);
                EXPECT_NE(intro->body.substr(first + 2, second - first - 2).find("1.4.0.1"), std::string::npos);
            }
        }
    }
    auto other = client.Get("/3dapp/public/Quorvel/other.txt");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
}

}  // namespace
