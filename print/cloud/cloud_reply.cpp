/*
 * Judges the replies of the cloud service and reads their members. judgeReply sorts replies by
 * HTTP status first. It then parses the body with RapidJSON's iterative reader through
 * BudgetHandler, which caps how many values a reply may hold, and classifies the resulting object
 * by its ErrorCode member. Every member reader goes through member(), so a non-object or an absent
 * member yields the caller's fallback. Every string that is read passes through repairUtf8.
 */
#include "print/cloud/cloud_reply.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "platform/utf.h"
#include "shell/word_table.h"

namespace qv::cloud {

namespace {

// RapidJSON's FindMember requires an object, hence the IsObject test first. The nullptr result is
// what lets every reader fall back.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// Hands the parser's events on to the document while counting the values: a reply with
// more of them than any reply of the service needs is given up before it fills memory
// (a 16 MiB reply of "[0,0,...]" would otherwise take about 300 MB as a tree).
class BudgetHandler {
public:
    // Each value and each key costs one unit, and closing brackets are free, so "[0,0]" costs 3.
    // Once the budget is spent, take() returns false, the parse stops with an error, and
    // judgeReply treats the reply as unreadable.
    BudgetHandler(rapidjson::Document& doc, std::size_t budget) : _doc(doc), _left(budget) {}

    bool Null() { return take() && _doc.Null(); }
    bool Bool(bool b) { return take() && _doc.Bool(b); }
    bool Int(int i) { return take() && _doc.Int(i); }
    bool Uint(unsigned u) { return take() && _doc.Uint(u); }
    bool Int64(int64_t i) { return take() && _doc.Int64(i); }
    bool Uint64(uint64_t u) { return take() && _doc.Uint64(u); }
    bool Double(double d) { return take() && _doc.Double(d); }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool copy) {
        return take() && _doc.RawNumber(str, length, copy);
    }
    bool String(const char* str, rapidjson::SizeType length, bool copy) {
        return take() && _doc.String(str, length, copy);
    }
    bool StartObject() { return take() && _doc.StartObject(); }
    bool Key(const char* str, rapidjson::SizeType length, bool copy) { return take() && _doc.Key(str, length, copy); }
    bool EndObject(rapidjson::SizeType memberCount) { return _doc.EndObject(memberCount); }
    bool StartArray() { return take() && _doc.StartArray(); }
    bool EndArray(rapidjson::SizeType elementCount) { return _doc.EndArray(elementCount); }

private:
    bool take() {
        if (_left == 0) return false;
        --_left;
        return true;
    }
    rapidjson::Document& _doc;
    std::size_t _left;
};

// A JSON int is returned as is. Any other number is truncated toward zero and clamped: 3.9 gives
// 3, -2.5 gives -2 and 1e12 gives INT_MAX. Non-numbers and NaN give the fallback.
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

// Strictly valid text is returned unchanged. Otherwise the text is decoded leniently to UTF-16 and
// encoded again.
std::string repairUtf8(std::string_view text) {
    std::u16string wide;
    if (utf::decodeUtf8Strict(text, wide)) return std::string(text);
    return utf::encodeUtf8Lenient(utf::decodeUtf8Lenient(text));
}

Reply judgeReply(long httpStatus, std::string_view body) {
    Reply reply;
    reply.status = httpStatus;
    // Only bodies with status 200 or 5xx are parsed. A 404 becomes Transport at once, as does a
    // status of 0 or any other status below 500.
    if (httpStatus != 200 && httpStatus < 500) {
        reply.kind = ReplyKind::Transport;
        return reply;
    }
    // Iterative parsing: a deeply nested reply cannot exhaust the stack.
    bool parsed = false;
    auto generator = [&](rapidjson::Document& doc) {
        BudgetHandler handler(doc, kMaxReplyValues);
        rapidjson::MemoryStream bytes(body.data(), body.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);  // skips a BOM
        rapidjson::Reader reader;
        parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
        return parsed;
    };
    // Populate runs the generator. parsed records whether the reader succeeded, and it is false
    // when the value budget ran out.
    reply.doc.Populate(generator);
    if (httpStatus != 200) {
        // A fault of the service: its reason, when it gives one, is all that is read.
        if (parsed && reply.doc.IsObject()) reply.message = stringMember(reply.doc, "Message");
        // The document is emptied, so a 5xx reply carries only its message.
        reply.doc.SetNull();
        reply.kind = ReplyKind::Transport;
        return reply;
    }
    if (!parsed || !reply.doc.IsObject()) {
        reply.doc.SetNull();
        reply.kind = ReplyKind::Unreadable;
        return reply;
    }
    reply.message = stringMember(reply.doc, "Message");
    // For example {"ErrorCode":200} is Success. {"ErrorCode":"200"} and {"ErrorCode":200.0} are
    // Refused, because the second parses as a double. {} is NoErrorCode.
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
    // 1e40 clamps to FLT_MAX; values within range may lose precision in the cast.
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
    // An index past the end gives the fallback; elements go through clampToInt.
    if (!v || !v->IsArray() || index >= v->Size()) return fallback;
    return clampToInt((*v)[index], fallback);
}

std::string messageWord(const Reply& reply) {
    // Message is used as a word-table key, never shown raw.
    if (!reply.message || reply.message->empty()) return "";
    return WordTable::lookupWord(reply.message->c_str());
}

}  // namespace qv::cloud
