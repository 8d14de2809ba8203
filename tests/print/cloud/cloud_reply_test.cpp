// Judging the cloud service's replies and reading their members: every step of the
// verdict, every wrong type, and the exact request bodies the service is sent.

#include <gtest/gtest.h>

#include <string>

#include "print/cloud/cloud_reply.h"
#include "print/cloud/cloud_request.h"

using namespace qv::cloud;

namespace {

// One case of the verdict table: the HTTP status and body handed to judgeReply, with the kind and
// message the reply must carry.
struct VerdictRow {
    const char* label;
    // -1 is the status the table uses for a request that got no answer.
    long status;
    std::string body;
    ReplyKind kind;
    const char* message;  // null: no "Message"
};

// The rows fix the order of the verdict. Any status other than 200 gives Transport, even with
// "ErrorCode":200. Next, a body that is not a single JSON object gives Unreadable. Then a missing
// ErrorCode gives NoErrorCode. Last, only the integer 200 is Success, while "200", 200.0 and null
// are Refused. Among Transport rows, only the 507 row with a string Message keeps it.
TEST(CloudReply, VerdictFollowsStatusObjectErrorCodeInThatOrder) {
    const VerdictRow rows[] = {
        {"server error", 500, R"({"ErrorCode":200})", ReplyKind::Transport, nullptr},
        // A fault of the service keeps its reason, and nothing else of its body.
        {"server fault with a reason", 507, R"({"ErrorCode":507,"Message":"server_save_failed"})", ReplyKind::Transport,
         "server_save_failed"},
        {"server fault without a body", 503, "", ReplyKind::Transport, nullptr},
        {"server fault, reason of another type", 507, R"({"Message":5})", ReplyKind::Transport, nullptr},
        {"client fault with a message", 404, R"({"Message":"server_save_failed"})", ReplyKind::Transport, nullptr},
        {"no answer", -1, "", ReplyKind::Transport, nullptr},
        {"empty body", 200, "", ReplyKind::Unreadable, nullptr},
        {"array root", 200, "[]", ReplyKind::Unreadable, nullptr},
        {"text", 200, "not json", ReplyKind::Unreadable, nullptr},
        {"trailing garbage", 200, R"({"ErrorCode":200} x)", ReplyKind::Unreadable, nullptr},
        {"empty object", 200, "{}", ReplyKind::NoErrorCode, nullptr},
        {"code as string", 200, R"({"ErrorCode":"200"})", ReplyKind::Refused, nullptr},
        {"code as real", 200, R"({"ErrorCode":200.0})", ReplyKind::Refused, nullptr},
        {"code null", 200, R"({"ErrorCode":null})", ReplyKind::Refused, nullptr},
        {"success", 200, R"({"ErrorCode":200})", ReplyKind::Success, nullptr},
        {"refusal without message", 200, R"({"ErrorCode":401})", ReplyKind::Refused, nullptr},
        {"refusal with a known key", 200, R"({"ErrorCode":401,"Message":"server_user_err2"})", ReplyKind::Refused,
         "server_user_err2"},
        {"refusal with an unknown key", 200, R"({"ErrorCode":401,"Message":"no_such_word"})", ReplyKind::Refused,
         "no_such_word"},
        {"message of another type", 200, R"({"ErrorCode":401,"Message":7})", ReplyKind::Refused, nullptr},
        {"no code but a message", 200, R"({"Message":"x"})", ReplyKind::NoErrorCode, "x"},
    };
    for (const auto& row : rows) {
        // Adds the row's label to any failure below, so a failed expectation names its row.
        SCOPED_TRACE(row.label);
        const Reply reply = judgeReply(row.status, row.body);
        EXPECT_EQ(reply.kind, row.kind);
        // Checks both ways: an expected message must be present and equal, and a null one must be
        // absent.
        if (row.message) {
            // An ASSERT failure returns from the whole test, so the rows after this one are not
            // checked either.
            ASSERT_TRUE(reply.message.has_value());
            EXPECT_EQ(*reply.message, row.message);
        } else {
            EXPECT_FALSE(reply.message.has_value());
        }
    }
}

TEST(CloudReply, DeepNestingAndBadUtf8DoNotHurt) {
    // One value under "x" nested 100000 arrays deep; the reply must still be judged Success, not
    // Unreadable.
    const std::string deep = "{\"ErrorCode\":200,\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(judgeReply(200, deep).kind, ReplyKind::Success);
    // The Message holds malformed UTF-8 sequences around "ab" and "(".
    const Reply bad = judgeReply(200, "{\"ErrorCode\":401,\"Message\":\"ab\xC3(\xF0\x9F\"}");
    ASSERT_TRUE(bad.message.has_value());
    // The valid text stays as it was, and each malformed sequence becomes the same three-byte
    // sequence.
    EXPECT_EQ(*bad.message, "ab\xEF\xBF\xBD(\xEF\xBF\xBD");
}

// A reply is held as a tree of at most kMaxReplyValues values (keys included): a 16 MiB
// reply of small values would otherwise take about 300 MB.
TEST(CloudReply, AReplyOfMoreValuesThanAnyServiceReplyIsUnreadable) {
    // Root, "ErrorCode", 200, "L" and the array: five values before the list's elements.
    auto reply = [](std::size_t elements) {
        std::string body = R"({"ErrorCode":200,"L":[)";
        // Each element adds at most two characters, and "]}" adds two more.
        body.reserve(body.size() + 2 * elements + 2);
        // The first element has no leading comma; for 3 elements the list reads "0,0,0".
        for (std::size_t i = 0; i < elements; ++i) body += i ? ",0" : "0";
        return judgeReply(200, body + "]}");
    };
    // Five values plus kMaxReplyValues - 5 elements is exactly the limit and is accepted; one
    // element more is over it.
    EXPECT_EQ(reply(kMaxReplyValues - 5).kind, ReplyKind::Success);
    EXPECT_EQ(reply(kMaxReplyValues - 4).kind, ReplyKind::Unreadable);
    EXPECT_EQ(judgeReply(200, "\xEF\xBB\xBF{\"ErrorCode\":200}").kind, ReplyKind::Success) << "a BOM is skipped";
}

TEST(CloudReply, MembersOfTheWrongTypeGiveTheFallback) {
    // One member of each JSON type, so every reader below meets both its own type and the wrong
    // ones.
    const Reply r = judgeReply(200, R"({"ErrorCode":200,"s":"text","i":12,"big":1e40,"neg":-1e40,"real":2.75,
        "n":null,"t":true,"one":1,"a":[5,"x"],"o":{}})");
    const auto& o = r.root();
    EXPECT_EQ(stringOr(o, "s"), "text");
    EXPECT_EQ(stringOr(o, "i", "fb"), "fb");
    EXPECT_EQ(stringOr(o, "missing", "fb"), "fb");
    EXPECT_EQ(intOr(o, "i"), 12);
    // A real is cut toward zero: 2.75 gives 2.
    EXPECT_EQ(intOr(o, "real"), 2);
    // Numbers out of int range clamp: 1e40 gives INT_MAX, and -1e40 gives INT_MIN.
    EXPECT_EQ(intOr(o, "big"), INT_MAX);
    EXPECT_EQ(intOr(o, "neg"), INT_MIN);
    EXPECT_EQ(intOr(o, "s", -7), -7);
    EXPECT_EQ(intOr(o, "n", -7), -7);
    EXPECT_FLOAT_EQ(numberOr(o, "real"), 2.75f);
    // numberOr clamps the same way: 1e40 gives FLT_MAX.
    EXPECT_FLOAT_EQ(numberOr(o, "big"), FLT_MAX);
    EXPECT_FLOAT_EQ(numberOr(o, "s", 3.0f), 3.0f);
    EXPECT_TRUE(isTrue(o, "t"));
    // Only a JSON true counts; the number 1 does not.
    EXPECT_FALSE(isTrue(o, "one"));
    EXPECT_FALSE(isTrue(o, "missing"));
    EXPECT_EQ(intElementOr(o, "a", 0), 5);
    // The element at index 1 is a string, index 2 is past the end of the two-element array, and
    // "o" is an object rather than an array; each gives the fallback.
    EXPECT_EQ(intElementOr(o, "a", 1, -1), -1);
    EXPECT_EQ(intElementOr(o, "a", 2, -1), -1);
    EXPECT_EQ(intElementOr(o, "o", 0, -1), -1);
    // A value that is no object has no members.
    EXPECT_EQ(intOr(o["a"], "x", 4), 4);
}

// Bodies are compared as whole strings, so member order, escaping and the exact spelling and case
// of each Cmd are all pinned. For example, Resume sends "resume" while Pause sends "Pause".
TEST(CloudRequest, BodiesAreExactAndInTheServicesOrder) {
    const struct {
        std::string body, expected;
    } rows[] = {
        {printerListBody(), R"({"Cmd":"GetPrinterList","Parameters":{}})"},
        {addPrinterBody("Front", "QV0001"),
         R"({"Cmd":"AddPrinter","Parameters":{"PrinterName":"Front","RegistrationCode":"QV0001"}})"},
        {jobListBody("QV0002"), R"({"Cmd":"GetJobList","Parameters":{"RegistrationCode":"QV0002"}})"},
        {deleteJobBody("QV0002", "J2"),
         R"({"Cmd":"DelJob","Parameters":{"RegistrationCode":"QV0002","JobList":["J2"]}})"},
        {setSequenceBody("QV0002", "J3"),
         R"({"Cmd":"SetSequence","Parameters":{"RegistrationCode":"QV0002","JobList":["J3"]}})"},
        {jobCommandBody(JobCommand::Pause, "QV0002", "J1"),
         R"({"Cmd":"Pause","Parameters":{"RegistrationCode":"QV0002","JobID":"J1"}})"},
        {jobCommandBody(JobCommand::Resume, "QV0001", ""),
         R"({"Cmd":"resume","Parameters":{"RegistrationCode":"QV0001","JobID":""}})"},
        {jobCommandBody(JobCommand::Cancel, "QV0002", "J1"),
         R"({"Cmd":"Cancel","Parameters":{"RegistrationCode":"QV0002","JobID":"J1"}})"},
        {loginBody("ann@shop.test", "pa\"ss\\"), R"({"UserID":"ann@shop.test","Password":"pa\"ss\\"})"},
        {createJobBody("QV0001", "abc.gx", 12.5f, 3.0f, 0),
         R"({"Cmd":"CreateJob","Parameters":{"RegistrationCode":"QV0001","GcodeName":"abc.gx","EstimateTime":12.5,)"
         R"("EstimateLengthRight":3.0,"EstimateLengthLeft":0,"Compressed":true,"FileSize":0}})"},
        // A typed name cannot leave its string, and bad bytes are repaired.
        {addPrinterBody("a\",\"x\":\"\xFF", "QV0001"),
         "{\"Cmd\":\"AddPrinter\",\"Parameters\":{\"PrinterName\":\"a\\\",\\\"x\\\":\\\"\xEF\xBF\xBD\","
         "\"RegistrationCode\":\"QV0001\"}}"},
    };
    // Each built body must equal its expected text byte for byte.
    for (const auto& row : rows) EXPECT_EQ(row.body, row.expected);
}

}  // namespace
