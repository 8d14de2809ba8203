// Fuzz target: the stand-in front's readers of what a client sends (tools/http_framing.h):
// the request head, a chunked body and a multipart/form-data body (boundary "qvb").
//
// The input: a first byte choosing the reader (0 head, 1 chunked, 2 multipart), a second
// giving the size of the pieces the bytes arrive in (0: all at once), then the bytes.
//
// Whatever the bytes: a reader takes them the same way in pieces as all at once (a slow
// client gets no other reading than a fast one); a head it accepts has one framing; a
// decoded body is never longer than what it was decoded from.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/http_framing.h"

namespace {

using namespace qv::tools;

void check(bool ok) {
    if (!ok) std::abort();
}

std::vector<std::string> pieces(const std::string& bytes, std::size_t size) {
    std::vector<std::string> out;
    if (size == 0) size = bytes.size() + 1;
    for (std::size_t at = 0; at < bytes.size(); at += size) out.push_back(bytes.substr(at, size));
    return out;
}

void head(const std::string& bytes, std::size_t piece) {
    std::size_t from = 0;
    HeadEnd whole = findHeadEnd(bytes, from);
    std::string seen;
    std::size_t scanned = 0;
    HeadEnd stepwise;
    for (const std::string& p : pieces(bytes, piece)) {
        seen += p;
        stepwise = findHeadEnd(seen, scanned);
        if (stepwise.kind != HeadEnd::More) break;
    }
    check(stepwise.kind == whole.kind && stepwise.end == whole.end);
    if (whole.kind != HeadEnd::Whole) return;
    RequestHead parsed;
    if (parseHead(std::string_view(bytes).substr(0, whole.end), 64, parsed) != 0) return;
    check(!parsed.method.empty() && !parsed.target.empty() && parsed.fields.size() <= 64);
    check(parsed.body != RequestHead::Body::Length || (parsed.contentLength > 0 && parsed.contentLength < 1000000000000000000ull));
    check(parsed.body == RequestHead::Body::None || (parsed.method != "GET" && parsed.method != "HEAD"));
    for (const auto& [name, value] : parsed.fields) {
        check(value.find('\r') == std::string::npos && value.find('\n') == std::string::npos && !name.empty());
    }
}

struct Chunked {
    ChunkedDecoder::Step step = ChunkedDecoder::Step::More;
    std::string body;
    std::size_t consumed = 0;
};

Chunked chunked(const std::vector<std::string>& parts) {
    ChunkedDecoder decoder;
    Chunked out;
    for (const std::string& p : parts) {
        std::size_t used = 0;
        out.step = decoder.feed(p.data(), p.size(), used, [&](const char* d, std::size_t n) {
            out.body.append(d, n);
            return true;
        });
        out.consumed += used;
        if (out.step != ChunkedDecoder::Step::More) break;
    }
    return out;
}

std::string multipart(const std::vector<std::string>& parts) {
    std::string log;
    MultipartReader reader(
        "qvb",
        [&](const MultipartReader::Part& p) {
            log += "\n[" + p.name + "|" + p.fileName + "|" + p.contentType + "]";
            return true;
        },
        [&](const char* d, std::size_t n) {
            log.append(d, n);
            return true;
        });
    bool ok = true;
    for (const std::string& p : parts) {
        if (!(ok = reader.feed(p.data(), p.size()))) break;
    }
    return log + (ok ? "|ok" : "|failed") + (reader.complete() ? "|complete" : "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t piece = data[1];
    switch (data[0] % 3) {
        case 0: head(bytes, piece); break;
        case 1: {
            const Chunked whole = chunked({bytes}), stepwise = chunked(pieces(bytes, piece));
            check(whole.step == stepwise.step && whole.body == stepwise.body);
            if (whole.step == ChunkedDecoder::Step::Done) check(whole.consumed == stepwise.consumed);
            check(whole.body.size() <= bytes.size());
            break;
        }
        default: {
            const std::string whole = multipart({bytes});
            check(whole == multipart(pieces(bytes, piece)));
            break;
        }
    }
    return 0;
}
