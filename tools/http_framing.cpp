/*
 * Reads HTTP/1.x request framing strictly, from buffers that may arrive in pieces. findHeadEnd
 * finds where a head ends in a growing buffer and can resume its search. parseHead then checks
 * that head and sets how the body is framed: none, a length, or chunked. ChunkedDecoder and
 * MultipartReader are state machines. Each keeps the bytes of an unfinished line (_line, _held)
 * between calls to feed, so input may be split anywhere. MultipartReader's Failed state and
 * ChunkedDecoder's Done state are final: once reached, later feed calls do no further work.
 */
#include "tools/http_framing.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qv::tools {

namespace {

// The count includes the line's CR LF, since the check is made on the bytes gathered into _line.
constexpr std::size_t kMaxChunkLine = 4096;      // a chunk's size line, or one trailer line
// Counted with each line's CR LF, the closing empty line included.
constexpr std::size_t kMaxTrailerBytes = 16384;  // all the trailer lines of a chunked body
// Counted without the line's CR LF: a line of exactly 1024 bytes passes.
constexpr std::size_t kMaxPartHeaderLine = 1024;
// Only non-empty lines count, and the check runs before the line is read, so the seventeenth line
// fails.
constexpr int kMaxPartHeaderLines = 16;

// The cast keeps bytes above 0x7F from reaching tolower as negative values, which would be
// undefined.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool isTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    // strchr also matches the string's terminating NUL, so a '\0' byte is excluded explicitly.
    return std::isalnum(u) || (u < 0x80 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0');
}

bool isToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar); }

// A field value's bytes: blanks, visible characters and bytes above 0x7F; no control
// character (a lone CR among them).
bool isFieldValue(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Tab passes, and so do bytes from 0x80 up; CR, LF, other controls below 0x20 and DEL fail
        // the whole value.
        return c == '\t' || (u >= 0x20 && u != 0x7F);
    });
}

// Splits a comma-separated list into its elements without blanks; empty elements dropped.
std::vector<std::string_view> listElements(std::string_view value) {
    // Example: " a, ,b," gives "a" and "b"; the blank element and the empty end are dropped.
    std::vector<std::string_view> out;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view element = trim(value.substr(0, comma));
        if (!element.empty()) out.push_back(element);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

// The look-backs at i-1 and i-2 reach before `from`, so a CR LF CR LF split across two reads is
// still found. Example: "GET / HTTP/1.1\r\n\r\n" gives Whole with end 18. `from` moves only on
// More.
HeadEnd findHeadEnd(std::string_view b, std::size_t& from) {
    for (std::size_t i = from; i < b.size(); ++i) {
        if (b[i] != '\n') continue;
        // Any LF without a CR before it (or at index 0) refuses the whole head rather than being
        // taken as a line end.
        if (i == 0 || b[i - 1] != '\r') return {HeadEnd::BareLf, 0};
        // Every earlier LF had its CR: an LF two back is the end of the line before.
        if (i >= 2 && b[i - 2] == '\n') return {HeadEnd::Whole, i + 1};
    }
    from = b.size();
    return {};
}

// Linear scan, and the first match wins. An absent field and an empty value give the same result.
std::string RequestHead::field(std::string_view name) const {
    for (const auto& [n, v] : fields) {
        if (equalsNoCase(n, name)) return v;
    }
    return {};
}

int parseHead(std::string_view head, std::size_t maxFields, RequestHead& out) {
    // Reset first so values from an earlier request do not carry over. On a refusal, out may still
    // hold the fields read so far.
    out = RequestHead{};
    std::size_t at = 0;
    // A line is returned only if it ends in CR LF, so the head passed in must include its empty
    // line (the end findHeadEnd reports).
    auto nextLine = [&](std::string_view& line) {
        const std::size_t end = head.find("\r\n", at);
        if (end == std::string_view::npos) return false;
        line = head.substr(at, end - at);
        at = end + 2;
        return true;
    };
    // The request line: method, target and version, one blank between them.
    std::string_view line;
    if (!nextLine(line)) return 400;
    const std::size_t blank1 = line.find(' ');
    const std::size_t blank2 = blank1 == std::string_view::npos ? blank1 : line.find(' ', blank1 + 1);
    // Exactly two spaces are required. With "GET  / HTTP/1.1" the target is empty, and the check
    // below refuses it.
    if (blank2 == std::string_view::npos || line.find(' ', blank2 + 1) != std::string_view::npos) return 400;
    const std::string_view method = line.substr(0, blank1);
    const std::string_view target = line.substr(blank1 + 1, blank2 - blank1 - 1);
    const std::string_view version = line.substr(blank2 + 1);
    if (!isToken(method) || target.empty() ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; })) {
        return 400;
    }
    // Only the shape "HTTP/d.d" is checked here. A well-formed but unsupported version gets 505
    // later, after the fields, so a bad field still yields 400 first.
    const bool httpVersion = version.size() == 8 && version.substr(0, 5) == "HTTP/" &&
                             std::isdigit(static_cast<unsigned char>(version[5])) && version[6] == '.' &&
                             std::isdigit(static_cast<unsigned char>(version[7]));
    if (!httpVersion) return 400;

    // The fields, up to the empty line.
    while (nextLine(line) && !line.empty()) {
        // The check runs before each field is added: maxFields fields pass, one more gives 431,
        // and a maxFields of 0 refuses any field.
        if (out.fields.size() >= maxFields) return 431;
        if (isBlank(line.front())) return 400;  // a folded line
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return 400;
        // The name is not trimmed, so "Host : x" fails isToken and gives 400.
        const std::string_view name = line.substr(0, colon);  // no blank before the colon either
        const std::string_view value = trim(line.substr(colon + 1));
        if (!isToken(name) || !isFieldValue(value)) return 400;
        out.fields.emplace_back(std::string(name), std::string(value));
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return 505;
    out.method = method;
    out.target = target;
    // Example: "/a?b=1" gives path "/a".
    out.path = target.substr(0, target.find('?'));
    out.version = version;

    // How the body is framed: one reading only.
    std::vector<std::string_view> codings;
    bool coded = false;
    int lengths = 0;
    std::string_view length;
    std::vector<std::string_view> expectations;
    std::vector<std::string_view> connection;
    // Repeated Transfer-Encoding fields are joined in order into one list of codings.
    for (const auto& [name, value] : out.fields) {
        if (equalsNoCase(name, "transfer-encoding")) {
            coded = true;
            for (auto e : listElements(value)) codings.push_back(e);
        } else if (equalsNoCase(name, "content-length")) {
            ++lengths;
            length = value;
        } else if (equalsNoCase(name, "expect")) {
            expectations.push_back(value);
        } else if (equalsNoCase(name, "connection")) {
            for (auto e : listElements(value)) connection.push_back(e);
        }
    }
    if (coded) {
        // Chunked must be the final coding. Any Content-Length beside Transfer-Encoding is
        // refused, even "0".
        if (out.version == "HTTP/1.0" || lengths > 0 || codings.empty() || !equalsNoCase(codings.back(), "chunked")) {
            return 400;
        }
        for (std::size_t i = 0; i + 1 < codings.size(); ++i) {
            if (equalsNoCase(codings[i], "chunked")) return 400;  // chunked twice
        }
        // Example: "gzip, chunked" gives 501; "chunked" alone gives Chunked.
        if (codings.size() > 1) return 501;  // a coding under the chunks that the service does not decode
        out.body = RequestHead::Body::Chunked;
    } else if (lengths > 1) {
        // Two Content-Length fields are refused even when their values are equal.
        return 400;
    } else if (lengths == 1) {
        // At most 18 digits keeps the value below 10^18, under the uint64 limit, so the loop below
        // cannot overflow. Leading zeros are accepted: "007" is 7.
        if (length.empty() || length.size() > 18 ||
            !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return 400;
        }
        for (char c : length) out.contentLength = out.contentLength * 10 + static_cast<std::uint64_t>(c - '0');
        // A length of 0 leaves Body::None, so GET with "Content-Length: 0" still passes the next
        // check.
        if (out.contentLength > 0) out.body = RequestHead::Body::Length;
    }
    const bool hasBody = out.body != RequestHead::Body::None;
    if (hasBody && (out.method == "GET" || out.method == "HEAD")) return 400;

    static const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};
    // The method comparison is case-sensitive: "get" gives 501.
    if (std::none_of(std::begin(kMethods), std::end(kMethods), [&](const char* m) { return out.method == m; })) {
        return 501;
    }
    for (auto e : expectations) {
        // Several 100-continue expectations are accepted. The flag is set only when a body
        // follows.
        if (!equalsNoCase(e, "100-continue")) return 417;
        out.expectContinue = hasBody;
    }
    const std::string coding = out.field("content-encoding");
    // Only the first Content-Encoding field is looked at, and only when there is a body.
    if (hasBody && !coding.empty() && !equalsNoCase(coding, "identity")) return 415;
    auto says = [&](std::string_view token) {
        return std::any_of(connection.begin(), connection.end(), [&](std::string_view e) { return equalsNoCase(e, token); });
    };
    // close wins over keep-alive. HTTP/1.0 stays open only with keep-alive. Example: "keep-alive,
    // close" gives false.
    out.keepAlive = !says("close") && (out.version == "HTTP/1.1" || says("keep-alive"));
    return 0;
}

ChunkedDecoder::Step ChunkedDecoder::feed(const char* data, std::size_t n, std::size_t& consumed, const ByteSink& sink) {
    std::size_t i = 0;
    consumed = 0;
    while (i < n && _state != State::Done) {
        if (_state == State::Data) {
            // The minimum is taken in 64 bits, so a chunk larger than size_t can hold is not
            // truncated; the result is at most n - i.
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n - i, _left));
            if (!sink(data + i, take)) {
                // consumed leaves out the bytes the sink refused, and _left is unchanged.
                consumed = i;
                return Step::Stopped;
            }
            i += take;
            _left -= take;
            if (_left == 0) _state = State::DataEnd;
            continue;
        }
        if (_state == State::DataEnd) {
            // The CR and LF after the data may arrive in separate feed calls; _line keeps the CR
            // between them.
            _line += data[i++];
            if (_line != "\r" && _line != "\r\n") return Step::Bad;
            if (_line.size() == 2) {
                _line.clear();
                _state = State::Size;
            }
            continue;
        }
        // A size or trailer line, up to its LF.
        const void* lf = std::memchr(data + i, '\n', n - i);
        // take includes the LF. Without an LF, the rest of the input is kept in _line until a
        // later call.
        const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - (data + i)) + 1 : n - i;
        // The limit covers the line across calls, checked before appending.
        if (_line.size() + take > kMaxChunkLine) return Step::Bad;
        _line.append(data + i, take);
        i += take;
        if (!lf) continue;
        // The LF must follow a CR. A bare LF, or a lone LF line, makes the body Bad.
        if (_line.size() < 2 || _line[_line.size() - 2] != '\r') return Step::Bad;
        const std::string_view line(_line.data(), _line.size() - 2);
        if (!isFieldValue(line)) return Step::Bad;
        if (_state == State::Trailer) {
            _trailerBytes += _line.size();
            if (_trailerBytes > kMaxTrailerBytes) return Step::Bad;
            // Done ends the loop, so consumed stops just past the final CR LF.
            if (line.empty()) _state = State::Done;
            _line.clear();
            continue;
        }
        // The size in hex (at most 16 digits: it fits 64 bits), then perhaps extensions.
        std::size_t digits = 0;
        std::uint64_t size = 0;
        // Example: "1A;x" reads two digits, giving size 26.
        for (; digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])); ++digits) {
            const char c = lower(line[digits]);
            size = size * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        // Leading zeros count toward the 16. A 17th digit would have overflowed in the loop, and
        // this check refuses it.
        if (digits == 0 || digits > 16) return Step::Bad;
        const std::string_view rest = trim(line.substr(digits));
        // Example: "5 ;x" passes, while "5x" is Bad. Extensions get no further check than
        // isFieldValue.
        if (!rest.empty() && rest.front() != ';') return Step::Bad;
        _line.clear();
        _left = size;
        // A zero size starts the trailer. Trailer lines are only counted and checked for control
        // bytes, never parsed.
        _state = size == 0 ? State::Trailer : State::Data;
    }
    consumed = i;
    return _state == State::Done ? Step::Done : Step::More;
}

// Each parameter with an '=' is looked at, and the last boundary found wins. Surrounding quotes
// are removed without unescaping: boundary="ab c" gives "ab c".
std::string MultipartReader::boundaryOf(std::string_view contentType) {
    std::size_t semicolon = contentType.find(';');
    if (!equalsNoCase(trim(contentType.substr(0, semicolon)), "multipart/form-data")) return {};
    std::string boundary;
    while (semicolon != std::string_view::npos) {
        contentType.remove_prefix(semicolon + 1);
        semicolon = contentType.find(';');
        const std::string_view parameter = contentType.substr(0, semicolon);
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos || !equalsNoCase(trim(parameter.substr(0, equals)), "boundary")) continue;
        std::string_view value = trim(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        boundary = value;
    }
    // The boundary's characters: letters, digits and '()+_,-./:=? and blanks (not at its end).
    const bool sound = !boundary.empty() && boundary.size() <= 70 && boundary.back() != ' ' &&
                       std::all_of(boundary.begin(), boundary.end(), [](char c) {
                           // The c != '\0' test is needed because strchr would match the string's
                           // terminator.
                           return std::isalnum(static_cast<unsigned char>(c)) || (c != '\0' && std::strchr("'()+_,-./:=? ", c));
                       });
    return sound ? boundary : std::string();
}

MultipartReader::MultipartReader(std::string boundary, std::function<bool(const Part&)> onPart, ByteSink onData)
    : _delimiter("\r\n--" + boundary), _onPart(std::move(onPart)), _onData(std::move(onData)) {}

// Failed is final: every later feed returns false at once.
bool MultipartReader::fail(std::string problem) {
    _state = State::Failed;
    _problem = std::move(problem);
    _held.clear();
    return false;
}

bool MultipartReader::headerLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    // Header names other than the two below are accepted and ignored, but they still count toward
    // the line limit.
    if (colon == std::string_view::npos || !isFieldValue(line)) return fail("a part's header line is malformed");
    const std::string_view name = trim(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    if (equalsNoCase(name, "content-type")) {
        _part.contentType = value;
        return true;
    }
    if (!equalsNoCase(name, "content-disposition")) return true;
    // form-data, then parameters: name=token or name="quoted \"string\"".
    std::size_t at = value.find(';');
    // The disposition type must be form-data, in any case.
    if (!equalsNoCase(trim(value.substr(0, at)), "form-data")) return fail("a part that is not form-data");
    while (at != std::string_view::npos) {
        value.remove_prefix(at + 1);
        value = trim(value);
        const std::size_t equals = value.find('=');
        if (equals == std::string_view::npos) return fail("a malformed Content-Disposition");
        const std::string_view parameter = trim(value.substr(0, equals));
        value = trim(value.substr(equals + 1));
        std::string text;
        at = 0;
        if (!value.empty() && value.front() == '"') {
            for (at = 1; at < value.size() && value[at] != '"'; ++at) {
                // A backslash takes the next byte literally: "a\"b" gives a"b. An unclosed quote
                // fails. Anything between the closing quote and the next ';' is skipped.
                if (value[at] == '\\' && at + 1 < value.size()) ++at;
                text += value[at];
            }
            if (at >= value.size()) return fail("a malformed Content-Disposition");
            at = value.find(';', at + 1);
        } else {
            at = value.find(';');
            text = trim(value.substr(0, at));
        }
        // Other parameters are ignored. If a parameter is repeated, its last value wins.
        if (equalsNoCase(parameter, "name")) _part.name = text;
        if (equalsNoCase(parameter, "filename")) _part.fileName = text;
    }
    return true;
}

bool MultipartReader::feed(const char* data, std::size_t n) {
    if (_state == State::Failed) return false;
    if (_state == State::Closed) return true;  // what follows the closing delimiter is ignored
    _held.append(data, n);
    std::size_t at = 0;
    for (bool more = true; more;) {
        const std::size_t left = _held.size() - at;
        switch (_state) {
            case State::Start: {
                // "--boundary" and its line end open the body, without a preamble.
                const std::string opening = _delimiter.substr(2) + "\r\n";
                if (left < opening.size()) {
                    more = false;
                } else if (_held.compare(at, opening.size(), opening) != 0) {
                    return fail("the body does not start with its boundary");
                } else {
                    at += opening.size();
                    _state = State::Headers;
                }
                break;
            }
            case State::Headers: {
                const std::size_t end = _held.find("\r\n", at);
                // With no CR LF yet, the reader waits unless more than 1024 bytes are already
                // held. A line found longer than 1024 fails as well.
                if (end == std::string::npos || end - at > kMaxPartHeaderLine) {
                    if (std::min(end, _held.size()) - at > kMaxPartHeaderLine) return fail("a part's header line is too long");
                    more = false;
                    break;
                }
                const std::string_view line(_held.data() + at, end - at);
                at = end + 2;
                if (!line.empty()) {
                    if (++_headerLines > kMaxPartHeaderLines) return fail("a part has too many header lines");
                    if (!headerLine(line)) return false;
                    break;
                }
                // The empty line ends the part's head. onPart is called once per part, before any
                // of that part's data.
                if (_part.name.empty()) return fail("a part without a name");
                if (!_onPart(_part)) return fail("the part was refused");
                _state = State::Data;
                break;
            }
            case State::Data: {
                const std::size_t found = _held.find(_delimiter, at);
                // Without the delimiter, all but what could be its start is the part's.
                const std::size_t end = found != std::string::npos
                                            ? found
                                            : std::max(at, _held.size() - std::min(_held.size(), _delimiter.size() - 1));
                // onData is never called with zero bytes.
                if (end > at && !_onData(_held.data() + at, end - at)) return fail("the part was refused");
                at = end;
                if (found == std::string::npos) {
                    more = false;
                } else {
                    at += _delimiter.size();
                    _state = State::AfterDelimiter;
                }
                break;
            }
            case State::AfterDelimiter: {
                // The two bytes after a delimiter decide the next step: CR LF starts the next
                // part, and "--" closes the body. Blanks after the boundary are refused.
                if (left < 2) {
                    more = false;
                } else if (_held.compare(at, 2, "\r\n") == 0) {
                    at += 2;
                    _part = {};
                    _headerLines = 0;
                    _state = State::Headers;
                } else if (_held.compare(at, 2, "--") == 0) {
                    _state = State::Closed;
                    _held.clear();
                    return true;
                } else {
                    return fail("a delimiter followed by neither a line end nor \"--\"");
                }
                break;
            }
            case State::Closed:
            case State::Failed: more = false; break;
        }
    }
    // Only unread bytes stay held. In Data this is at most one byte fewer than the delimiter.
    _held.erase(0, at);
    return true;
}

}  // namespace qv::tools
