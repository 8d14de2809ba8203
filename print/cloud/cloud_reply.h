#pragma once
// How every reply of the cloud print service is judged, and how its members are read.
//
// A reply is outside input: nothing in it is trusted. The verdict is reached in one order
// (HTTP status, JSON object, "ErrorCode" present, "ErrorCode" the integer 200) and every
// member is checked for presence and type before it is read. Strings are repaired on the
// way in (malformed UTF-8 becomes U+FFFD), so no later step meets bad text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace qv::cloud {

enum class ReplyKind {
    Transport,    // no HTTP answer, or a status other than 200 (a 5xx may say why in "Message")
    Unreadable,   // not JSON, or not a JSON object
    NoErrorCode,  // an object without "ErrorCode"
    Success,      // "ErrorCode" is the JSON integer 200
    Refused,      // any other "ErrorCode" (a string "200" included)
};

struct Reply {
    ReplyKind kind = ReplyKind::Unreadable;
    long status = 0;
    rapidjson::Document doc;              // the parsed object (Null unless readable)
    std::optional<std::string> message;   // "Message" when it is a string (of a 200 or a 5xx)

    bool ok() const { return kind == ReplyKind::Success; }
    // The root object; only valid when kind is NoErrorCode, Success or Refused.
    const rapidjson::Value& root() const { return doc; }
};

// The most JSON values (keys included) a reply may hold: a list of 200 printers has about
// 20,000; a reply with more is unreadable.
inline constexpr std::size_t kMaxReplyValues = 1000000;

Reply judgeReply(long httpStatus, std::string_view body);

// Text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view text);

// Member readers: a missing member or one of another JSON type gives the fallback.
// A non-object value has no members.
std::optional<std::string> stringMember(const rapidjson::Value& object, const char* name);
std::string stringOr(const rapidjson::Value& object, const char* name, const std::string& fallback = "");
// Integers: a JSON integer in range; other numbers are truncated and clamped to int.
int intOr(const rapidjson::Value& object, const char* name, int fallback = 0);
// Any JSON number, clamped to the float range.
float numberOr(const rapidjson::Value& object, const char* name, float fallback = 0.0f);
// True only for the JSON value true.
bool isTrue(const rapidjson::Value& object, const char* name);
// Element i of the array member name as an int (fallback when absent, short or not a number).
int intElementOr(const rapidjson::Value& object, const char* name, unsigned index, int fallback = 0);

// The word of a refusal's "Message" in the current UI language; "" without one or when
// the key is not in the word table.
std::string messageWord(const Reply& reply);

}  // namespace qv::cloud
