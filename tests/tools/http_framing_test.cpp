// The front's readers of what a client sends, without a socket: the request head with its
// one framing of the body, the chunked coding and the multipart/form-data body, each fed
// whole and piece by piece.

#include "tools/http_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv::tools;

namespace {

// Ends each line with CR LF and adds the blank line that closes the head; an empty request line
// gives a head that starts with a bare CR LF.
std::string head(const std::string& requestLine, const std::vector<std::string>& fields) {
    std::string h = requestLine + "\r\n";
    for (const auto& f : fields) h += f + "\r\n";
    return h + "\r\n";
}

// A status of 0 means accepted, and any other value is the HTTP status of the refusal; 64 is the
// field limit. Per the rows, a zero length on GET means no body, a repeated length is refused even
// when both values are equal, 19 digits are refused though they fit in 64 bits, and chunked must
// be the last and only coding (a coding under it gives 501).
TEST(RequestHead, OneFramingOrARefusal) {
    const struct {
        const char* what;
        std::string head;
        int status;
        RequestHead::Body body;
        std::uint64_t length;
    } rows[] = {
        {"POST with a length", head("POST /user/login HTTP/1.1", {"Host: a", "Content-Length: 49"}), 0,
         RequestHead::Body::Length, 49},
        {"POST chunked", head("POST /x HTTP/1.1", {"Transfer-Encoding: Chunked"}), 0, RequestHead::Body::Chunked, 0},
        {"GET without a body", head("GET /a?b=c HTTP/1.1", {"Host: a"}), 0, RequestHead::Body::None, 0},
        {"GET with a zero length", head("GET / HTTP/1.1", {"Content-Length: 0"}), 0, RequestHead::Body::None, 0},
        {"GET with a body", head("GET / HTTP/1.1", {"Content-Length: 5"}), 400, {}, 0},
        {"HEAD with a body", head("HEAD / HTTP/1.1", {"Content-Length: 5"}), 400, {}, 0},
        {"GET chunked", head("GET / HTTP/1.1", {"Transfer-Encoding: chunked"}), 400, {}, 0},
        {"two different lengths", head("POST / HTTP/1.1", {"Content-Length: 5", "Content-Length: 49"}), 400, {}, 0},
        {"two equal lengths", head("POST / HTTP/1.1", {"Content-Length: 5", "Content-Length: 5"}), 400, {}, 0},
        {"a length list", head("POST / HTTP/1.1", {"Content-Length: 5, 5"}), 400, {}, 0},
        {"a negative length", head("POST / HTTP/1.1", {"Content-Length: -1"}), 400, {}, 0},
        {"a length of 19 digits", head("POST / HTTP/1.1", {"Content-Length: 1000000000000000000"}), 400, {}, 0},
        {"length beside chunked", head("POST / HTTP/1.1", {"Content-Length: 5", "Transfer-Encoding: chunked"}), 400, {}, 0},
        {"chunked, not last", head("POST / HTTP/1.1", {"Transfer-Encoding: chunked, gzip"}), 400, {}, 0},
        {"chunked twice", head("POST / HTTP/1.1", {"Transfer-Encoding: chunked", "Transfer-Encoding: chunked"}), 400, {}, 0},
        {"a coding under the chunks", head("POST / HTTP/1.1", {"Transfer-Encoding: gzip, chunked"}), 501, {}, 0},
        {"chunked in HTTP/1.0", head("POST / HTTP/1.0", {"Transfer-Encoding: chunked"}), 400, {}, 0},
        {"a folded line", head("POST / HTTP/1.1", {"X-A: 1", " folded", "Content-Length: 1"}), 400, {}, 0},
        {"a blank before the colon", head("POST / HTTP/1.1", {"Content-Length : 5"}), 400, {}, 0},
        {"a line without a colon", head("POST / HTTP/1.1", {"Content-Length 5"}), 400, {}, 0},
        {"a lone CR in a value", head("POST / HTTP/1.1", {"X-A: a\rb"}), 400, {}, 0},
        {"a NUL in a value", head("POST / HTTP/1.1", {std::string("X-A: a\0b", 8)}), 400, {}, 0},
        {"two blanks in the request line", head("GET  / HTTP/1.1", {}), 400, {}, 0},
        {"a request line of two words", head("GET /", {}), 400, {}, 0},
        {"an empty request line", head("", {"Host: a"}), 400, {}, 0},
        {"HTTP/2.0", head("GET / HTTP/2.0", {}), 505, {}, 0},
        {"not HTTP", head("GET / FTP/1.1", {}), 400, {}, 0},
        {"an unknown method", head("BREW /pot HTTP/1.1", {}), 501, {}, 0},
        {"a content coding", head("POST / HTTP/1.1", {"Content-Length: 3", "Content-Encoding: gzip"}), 415, {}, 0},
        {"another expectation", head("POST / HTTP/1.1", {"Content-Length: 3", "Expect: 200-ok"}), 417, {}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        RequestHead parsed;
        EXPECT_EQ(parseHead(r.head, 64, parsed), r.status);
        // The framing and the length are only compared for accepted heads; a refused head leaves
        // them unchecked.
        if (r.status == 0) {
            EXPECT_EQ(parsed.body, r.body);
            EXPECT_EQ(parsed.contentLength, r.length);
        }
    }

    RequestHead parsed;
    // HTTP/1.0 keeps the connection only because of its Keep-Alive field; the path drops the
    // query, and a field is found by its lower-case name with its blanks trimmed, so "Cookie:  a=b
    // " gives "a=b".
    ASSERT_EQ(parseHead(head("POST /job/create4gcode?x=1 HTTP/1.0",
                             {"Connection: Keep-Alive", "Expect: 100-continue", "Content-Length: 7", "Cookie:  a=b "}),
                        64, parsed),
              0);
    EXPECT_EQ(parsed.path, "/job/create4gcode");
    EXPECT_TRUE(parsed.keepAlive);
    EXPECT_TRUE(parsed.expectContinue);
    EXPECT_EQ(parsed.field("cookie"), "a=b");
    // The same RequestHead is parsed into again; "close" in the list turns keepAlive off even
    // though keep-alive is listed first.
    ASSERT_EQ(parseHead(head("GET / HTTP/1.1", {"Connection: keep-alive, close"}), 64, parsed), 0);
    EXPECT_FALSE(parsed.keepAlive);

    // The count limit: 64 fields pass, 65 are refused.
    std::vector<std::string> fields(64, "X-A: 1");
    // Exactly 64 fields is at the limit and passes; a 65th field makes the head refused with 431.
    EXPECT_EQ(parseHead(head("GET / HTTP/1.1", fields), 64, parsed), 0);
    fields.push_back("X-B: 2");
    EXPECT_EQ(parseHead(head("GET / HTTP/1.1", fields), 64, parsed), 431);
}

TEST(RequestHead, ItsEndIsFoundAtTheFirstEmptyLineOrABareLineFeed) {
    // Head is 16 + 9 + 2 = 27 bytes, and then 4 bytes of the next request, 31 in all; the end
    // should be found at 27, right past the empty line.
    const std::string whole = "GET / HTTP/1.1\r\nHost: a\r\n\r\nNEXT";
    std::size_t from = 0;
    // Byte by byte, as a slow client sends it: the end is found once, at the same place.
    for (std::size_t n = 1; n <= whole.size(); ++n) {
        // `from` is kept between calls, so each longer prefix resumes the scan instead of starting
        // over; every prefix shorter than 27 bytes must report More.
        const HeadEnd end = findHeadEnd(std::string_view(whole).substr(0, n), from);
        if (n < whole.size() - 4) {
            EXPECT_EQ(end.kind, HeadEnd::More) << n;
        } else {
            ASSERT_EQ(end.kind, HeadEnd::Whole) << n;
            EXPECT_EQ(end.end, whole.size() - 4);
            break;
        }
    }
    from = 0;
    // A lone LF ends the head as BareLf, whether it comes after the request line or after a field.
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\r\nHost: a\n\r\n", from).kind, HeadEnd::BareLf);
    from = 0;
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\nHost: a\r\n\r\n", from).kind, HeadEnd::BareLf);
}

// What one decode run produced: the final step, the body passed to the sink, and how many input
// bytes the decoder used.
struct Decoded {
    ChunkedDecoder::Step step;
    std::string body;
    std::size_t consumed = 0;
};

// Feeds the input in pieces of `piece` bytes until the decoder is done or fails.
Decoded decode(const std::string& input, std::size_t piece) {
    ChunkedDecoder decoder;
    // Starting at More lets the loop run; it stops at the first other step, so bytes after Done
    // are never fed and `consumed` counts only what the decoder took.
    Decoded out{ChunkedDecoder::Step::More, {}, 0};
    for (std::size_t at = 0; at < input.size() && out.step == ChunkedDecoder::Step::More; at += piece) {
        std::size_t used = 0;
        const std::string part = input.substr(at, piece);
        // The sink appends and returns true to keep going; the test at the end shows what a false
        // does.
        out.step = decoder.feed(part.data(), part.size(), used, [&](const char* d, std::size_t n) {
            out.body.append(d, n);
            return true;
        });
        // Summed over the pieces, `consumed` marks where the chunked body ended inside the whole
        // input.
        out.consumed += used;
    }
    return out;
}

TEST(ChunkedBody, DecodedWholeOrPieceByPieceAndRefusedWhenMalformed) {
    using Step = ChunkedDecoder::Step;
    const struct {
        const char* what;
        std::string input;
        Step step;
        std::string body;
    } rows[] = {
        {"two chunks and a trailer", "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nX-T: 1\r\n\r\nNEXT", Step::Done, "hello world"},
        {"upper-case size", "A\r\n0123456789\r\n0\r\n\r\n", Step::Done, "0123456789"},
        {"not yet ended", "5\r\nhel", Step::More, "hel"},
        {"a size that is no number", "zz\r\nhello\r\n0\r\n\r\n", Step::Bad, ""},
        {"a bare LF after the size", "5\nhello\r\n0\r\n\r\n", Step::Bad, ""},
        {"a bare LF after a size of two digits", "11\nx\r\n0\r\n\r\n", Step::Bad, ""},
        {"data longer than its size", "3\r\nhello\r\n0\r\n\r\n", Step::Bad, "hel"},
        {"17 hex digits", "10000000000000000\r\nx\r\n", Step::Bad, ""},
        {"a size line of 5000 bytes", "5;" + std::string(5000, 'e') + "\r\nhello\r\n", Step::Bad, ""},
        {"an endless trailer", "0\r\n" + std::string(20000, 'x'), Step::Bad, ""},
    };
    // Every row runs in 1-byte pieces, 7-byte pieces and in one piece, and must give the same step
    // and body; data received before a failure is still passed on ("hel"), while 17 hex digits, a
    // 5000-byte size line and an endless trailer are refused.
    for (const auto& r : rows) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, r.input.size()}) {
            SCOPED_TRACE(std::string(r.what) + ", pieces of " + std::to_string(piece));
            const Decoded d = decode(r.input, piece);
            EXPECT_EQ(d.step, r.step);
            EXPECT_EQ(d.body, r.body);
            // What follows the body is left for the next request.
            if (r.step == Step::Done) {
                // The rest is "NEXT" for the row that holds it, and empty for the others.
                EXPECT_EQ(r.input.substr(d.consumed), r.input.find("NEXT") != std::string::npos ? "NEXT" : "");
            }
        }
    }
    // A sink that says no stops the decoding.
    ChunkedDecoder decoder;
    std::size_t used = 0;
    // A sink that returns false gives Stopped, a step kept apart from Bad for malformed input.
    EXPECT_EQ(decoder.feed("5\r\nhello\r\n", 10, used, [](const char*, std::size_t) { return false; }), Step::Stopped);
}

struct Read {
    bool ok = false, complete = false;
    std::vector<MultipartReader::Part> parts;
    std::vector<std::string> data;
    std::string problem;
};

// The part callback refuses every part after maxParts; each data callback appends to the newest
// part's buffer, and feeding stops at the first false from feed, after which complete and problem
// are read.
Read readMultipart(const std::string& boundary, const std::string& body, std::size_t piece, std::size_t maxParts = 8) {
    Read out;
    MultipartReader reader(
        boundary,
        [&](const MultipartReader::Part& p) {
            // Returning false here is what makes a row's extra part come back as "refused".
            if (out.parts.size() == maxParts) return false;
            out.parts.push_back(p);
            out.data.emplace_back();
            return true;
        },
        [&](const char* d, std::size_t n) {
            out.data.back().append(d, n);
            return true;
        });
    out.ok = true;
    for (std::size_t at = 0; at < body.size() && out.ok; at += piece) {
        const std::string part = body.substr(at, piece);
        out.ok = reader.feed(part.data(), part.size());
    }
    out.complete = reader.complete();
    out.problem = reader.problem();
    return out;
}

TEST(MultipartBody, PartsAreReadWholeOrPieceByPiece) {
    const std::string b = "----qv7";
    // Data that holds the delimiter's first bytes, and a CR LF, without the delimiter.
    const std::string tricky = "a\r\n--" + b.substr(0, 5) + "x\r\n-";
    // The second part uses a lower-case field name and a quoted filename with escaped quotes,
    // which reads back as a "b".gzip; the epilogue after the closing delimiter is ignored.
    const std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"Cmd\"\r\n\r\n{\"Cmd\":1}\r\n--" + b +
                             "\r\ncontent-disposition: form-data; name=\"ModelData\"; filename=\"a \\\"b\\\".gzip\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" + tricky + "\r\n--" + b + "--\r\nepilogue";
    // Pieces of 1, 3 and 16 bytes split delimiters and part heads across calls to feed; the
    // results must match those of a single piece.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{16}, body.size()}) {
        SCOPED_TRACE(piece);
        const Read r = readMultipart(b, body, piece);
        EXPECT_TRUE(r.ok) << r.problem;
        EXPECT_TRUE(r.complete);
        ASSERT_EQ(r.parts.size(), 2u);
        EXPECT_EQ(r.parts[0].name, "Cmd");
        EXPECT_EQ(r.parts[0].fileName, "");
        EXPECT_EQ(r.data[0], "{\"Cmd\":1}");
        EXPECT_EQ(r.parts[1].name, "ModelData");
        EXPECT_EQ(r.parts[1].fileName, "a \"b\".gzip");
        EXPECT_EQ(r.parts[1].contentType, "application/octet-stream");
        EXPECT_EQ(r.data[1], tricky);
    }
}

// Every row is read in 5-byte pieces with at most 3 parts; an empty problem means feed accepted it
// all but the closing delimiter never came.
TEST(MultipartBody, MalformedBodiesAndBoundariesAreRefused) {
    const std::string b = "xyz";
    const std::string part = "Content-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n";
    const struct {
        const char* what;
        std::string body;
        const char* problem;  // empty: read, but not complete
    } rows[] = {
        {"a preamble", "hello\r\n--xyz\r\n" + part + "--xyz--", "does not start"},
        {"no name", "--xyz\r\nContent-Disposition: form-data\r\n\r\nv\r\n--xyz--", "without a name"},
        {"not form-data", "--xyz\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nv\r\n--xyz--", "not form-data"},
        {"a bare LF in a part head", "--xyz\r\nContent-Type: a\nb\r\n\r\nv\r\n--xyz--", "malformed"},
        {"a part head line of 2000 bytes", "--xyz\r\nX-Long: " + std::string(2000, 'l') + "\r\n\r\n", "too long"},
        {"17 part head lines", "--xyz\r\n" + [] {
             std::string lines;
             for (int i = 0; i < 17; ++i) lines += "X-L: 1\r\n";
             return lines;
         }(), "too many header lines"},
        {"junk after a delimiter", "--xyz\r\n" + part + "--xyzjunk", "neither"},
        {"a fourth part refused by its reader", "--xyz\r\n" + part + "--xyz\r\n" + part + "--xyz\r\n" + part + "--xyz\r\n" + part,
         "refused"},
        {"no closing delimiter", "--xyz\r\n" + part, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const Read read = readMultipart(b, r.body, 5, 3);
        // None of the rows may count as complete, whether or not they were refused.
        EXPECT_FALSE(read.complete);
        if (std::string(r.problem).empty()) {
            EXPECT_TRUE(read.ok);
        } else {
            EXPECT_FALSE(read.ok);
            EXPECT_NE(read.problem.find(r.problem), std::string::npos) << read.problem;
        }
    }

    // The type and parameter names match in any case and quotes are stripped; another multipart
    // type, a missing or empty value, or a stray quote each give an empty boundary, and a
    // semicolon ends the value.
    const struct {
        const char* contentType;
        const char* boundary;
    } types[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"multipart/form-data;charset=UTF-8; boundary=------------------------d74496d66958873e", "------------------------d74496d66958873e"},
        {"Multipart/Form-Data; BOUNDARY=\"a b:c\"", "a b:c"},
        {"multipart/mixed; boundary=abc", ""},
        {"multipart/form-data", ""},
        {"multipart/form-data; boundary=", ""},
        {"multipart/form-data; boundary=abc;def", "abc"},
        {"multipart/form-data; boundary=a\"b", ""},
    };
    for (const auto& t : types) EXPECT_EQ(MultipartReader::boundaryOf(t.contentType), t.boundary) << t.contentType;
    // 70 characters is the longest boundary accepted; 71 gives an empty boundary.
    EXPECT_EQ(MultipartReader::boundaryOf("multipart/form-data; boundary=" + std::string(70, 'b')), std::string(70, 'b'));
    EXPECT_EQ(MultipartReader::boundaryOf("multipart/form-data; boundary=" + std::string(71, 'b')), "");
}

}  // namespace
