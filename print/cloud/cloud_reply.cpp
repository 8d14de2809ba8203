#include "print/cloud/cloud_reply.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include "platform/utf.h"
#include "shell/word_table.h"

namespace qv::cloud {

namespace {

const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

int clampToInt(const rapidjson::Value& v, int fallback) {
    if (v.IsInt()) return v.GetInt();
    if (!v.IsNumber()) return fallback;
    const double d = std::trunc(v.GetDouble());
    if (std::isnan(d)) return fallback;
    if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(d);
}

}  // namespace

std::string repairUtf8(std::string_view text) {
    std::u16string wide;
    if (utf::decodeUtf8Strict(text, wide)) return std::string(text);
    return utf::encodeUtf8Lenient(utf::decodeUtf8Lenient(text));
}

Reply judgeReply(long httpStatus, std::string_view body) {
    Reply reply;
    reply.status = httpStatus;
    if (httpStatus != 200) {
        reply.kind = ReplyKind::Transport;
        return reply;
    }
    // Iterative parsing: a deeply nested reply cannot exhaust the stack.
    reply.doc.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
    if (reply.doc.HasParseError() || !reply.doc.IsObject()) {
        reply.doc.SetNull();
        reply.kind = ReplyKind::Unreadable;
        return reply;
    }
    reply.message = stringMember(reply.doc, "Message");
    const rapidjson::Value* code = member(reply.doc, "ErrorCode");
    if (!code) {
        reply.kind = ReplyKind::NoErrorCode;
    } else if (code->IsInt() && code->GetInt() == 200) {
        reply.kind = ReplyKind::Success;
    } else {
        reply.kind = ReplyKind::Refused;
    }
    return reply;
}

std::optional<std::string> stringMember(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = member(object, name);
    if (!v || !v->IsString()) return std::nullopt;
    return repairUtf8(std::string_view(v->GetString(), v->GetStringLength()));
}

std::string stringOr(const rapidjson::Value& object, const char* name, const std::string& fallback) {
    auto s = stringMember(object, name);
    return s ? *s : fallback;
}

int intOr(const rapidjson::Value& object, const char* name, int fallback) {
    const rapidjson::Value* v = member(object, name);
    return v ? clampToInt(*v, fallback) : fallback;
}

float numberOr(const rapidjson::Value& object, const char* name, float fallback) {
    const rapidjson::Value* v = member(object, name);
    if (!v || !v->IsNumber()) return fallback;
    const double d = v->GetDouble();
    if (std::isnan(d)) return fallback;
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

bool isTrue(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = member(object, name);
    return v && v->IsTrue();
}

int intElementOr(const rapidjson::Value& object, const char* name, unsigned index, int fallback) {
    const rapidjson::Value* v = member(object, name);
    if (!v || !v->IsArray() || index >= v->Size()) return fallback;
    return clampToInt((*v)[index], fallback);
}

std::string messageWord(const Reply& reply) {
    if (!reply.message || reply.message->empty()) return "";
    return WordTable::lookupWord(reply.message->c_str());
}

}  // namespace qv::cloud
