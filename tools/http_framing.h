#pragma once
// How the stand-in's front reads what a client sends, apart from any socket: the request
// head (request line and header fields), a chunked body, and a multipart/form-data body.
// Each reader takes one strict reading of the bytes and refuses whatever another reader
// could take differently (a bare LF, a folded line, two lengths, a length beside a
// chunked coding), so that nothing in the service ever disagrees on where a request or a
// part ends. Every count and length is checked for its range before use.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::tools {

using ByteSink = std::function<bool(const char* data, std::size_t n)>;

// Where the head in a buffer ends: looked through from `from` (advanced past what was
// looked at), lines end in CR LF, the head at the first empty line.
struct HeadEnd {
    enum Kind { More, Whole, BareLf } kind = More;
    std::size_t end = 0;  // just past the empty line, when Whole
};
HeadEnd findHeadEnd(std::string_view buffer, std::size_t& from);

struct RequestHead {
    enum class Body { None, Length, Chunked };
    std::string method, target, path, version;
    std::vector<std::pair<std::string, std::string>> fields;  // as sent, values without surrounding blanks
    Body body = Body::None;
    std::uint64_t contentLength = 0;
    bool expectContinue = false;
    bool keepAlive = true;

    // The first field of that name (any case); empty when there is none.
    std::string field(std::string_view name) const;
};

// Reads a whole head (through its empty line). Returns 0 when it is sound, else the status
// to refuse it with: 400 (malformed, or framed in a way two readers could take
// differently), 431 (more fields than maxFields), 501 (a method or transfer coding the
// service does not know), 505 (an HTTP version other than 1.0 and 1.1), 415 (a body with
// a content coding) or 417 (an expectation other than 100-continue).
int parseHead(std::string_view head, std::size_t maxFields, RequestHead& out);

// A chunked body, decoded as it arrives.
class ChunkedDecoder {
public:
    enum class Step { More, Done, Bad, Stopped };
    // Decodes data; the body's bytes go to sink. `consumed` says how many input bytes were
    // taken: all of them on More, up to the body's end on Done (what follows is the next
    // request's). Bad: not a sound chunked body; Stopped: the sink said no.
    Step feed(const char* data, std::size_t n, std::size_t& consumed, const ByteSink& sink);

private:
    enum class State { Size, Data, DataEnd, Trailer, Done } _state = State::Size;
    std::string _line;  // the size or trailer line read so far
    std::uint64_t _left = 0;
    std::size_t _trailerBytes = 0;
};

// A multipart/form-data body read as it arrives: the parts' heads go to onPart, their bytes
// to onData. No preamble, at most 16 header lines of 1 KiB each per part; the body ends at
// the closing delimiter (what follows it is ignored).
class MultipartReader {
public:
    struct Part {
        std::string name, fileName, contentType;
    };
    // The boundary a Content-Type value names; empty unless the type is
    // multipart/form-data with a boundary of 1 to 70 characters.
    static std::string boundaryOf(std::string_view contentType);

    MultipartReader(std::string boundary, std::function<bool(const Part&)> onPart, ByteSink onData);
    // False once the body is malformed or a callback said no (problem() then says which).
    bool feed(const char* data, std::size_t n);
    // Whether the closing delimiter was read.
    bool complete() const { return _state == State::Closed; }
    const std::string& problem() const { return _problem; }

private:
    enum class State { Start, Headers, Data, AfterDelimiter, Closed, Failed };
    bool fail(std::string problem);
    bool headerLine(std::string_view line);

    std::string _delimiter;  // "\r\n--" + boundary
    std::function<bool(const Part&)> _onPart;
    ByteSink _onData;
    State _state = State::Start;
    std::string _held;  // bytes not yet taken: a line, or a possible start of the delimiter
    Part _part;
    int _headerLines = 0;
    std::string _problem;
};

}  // namespace qv::tools
