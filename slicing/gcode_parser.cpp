#include "slicing/gcode_parser.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "slicing/gx_package.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

// What one line asks of the machine, read without knowing the machine's state: the lines
// of many pieces of a file can then be read at once and applied afterwards in file order.
struct alignas(16) GcodeLineAction {
    enum Kind : std::uint8_t {
        kNothing,  // any other line that is not a comment: it still opens a path
        kMove,
        kOffset,  // G92
        kTool,    // M108
        kM118,
        kLayer,
        kSupportStart,
        kSupportEnd,
        kRatio,
    };
    // The words whose value was read.
    enum : std::uint8_t { kX = 1, kY = 2, kZ = 4, kF = 8, kE = 16 };

    Kind kind = kNothing;
    std::uint8_t given = 0;
    std::uint8_t tool = 0;             // kTool: the extruder selected
    float x = 0, y = 0, z = 0, f = 0;  // kLayer and kRatio: the marker's value in x
    double e = 0;
};

namespace {

using Action = GcodeLineAction;

constexpr char kLoadFailure[] = "Fail To Load Gcode File(%s)!\n";
constexpr char kOpenFailure[] = "Fail To Open Gcode File(%s)!\n";

// The layer list is reserved up front, but from a cap rather than the line count: a large
// file has millions of lines and a few thousand layers.
constexpr std::size_t kLayerReserve = 4096;
constexpr std::size_t kMaxPathReserve = 1 << 20;

// Every line handed to the word and number readers lies in a buffer with at least this many
// readable bytes after its end, so that they can load eight characters at a time; what
// lies beyond the end is never used.
constexpr std::size_t kReadSlack = 8;

constexpr std::uint64_t kAllBytes(std::uint8_t b) { return 0x0101010101010101ULL * b; }

std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The count of decimal digits that begin the eight characters t (each already XORed with
// '0', first character in the lowest byte).
unsigned leadingDigits(std::uint64_t t) {
    const std::uint64_t notDigit =
        (t & kAllBytes(0xF0)) | (((t & kAllBytes(0x0F)) + kAllBytes(0x06)) & kAllBytes(0xF0));
    return notDigit == 0 ? 8u : static_cast<unsigned>(std::countr_zero(notDigit)) >> 3;
}

// The value of the first n (1..8) digits of t, as leadingDigits() takes them.
std::uint64_t digitsValue(std::uint64_t t, unsigned n) {
    std::uint64_t x = t << (8 * (8 - n));  // the digits to the top, zeros (leading) below
    x = x * 10 + (x >> 8);
    x = (((x & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
        32;
    return x;
}

// A decimal in the short form slicers write: digits with at most one point and no exponent.
struct ShortDecimal {
    std::uint64_t mantissa = 0;  // all digits as one integer
    unsigned fraction = 0;       // digits after the point
    bool negative = false;
};

// Reads the number at p (blanks already skipped) as a short decimal of at most 15 digits;
// false when it has another form, which the full conversion then reads.
bool readShortDecimal(const char* p, const char* end, ShortDecimal& d, const char** after = nullptr) {
    static constexpr std::uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    const char* q = p;
    d.negative = *q == '-';
    if (d.negative) ++q;
    std::uint64_t mantissa = 0;
    unsigned digits = 0, fraction = 0;
    bool shortForm = false;
    // The integer part and the fraction, up to seven digits each, eight characters at a time.
    if constexpr (std::endian::native == std::endian::little) {
        const auto left = static_cast<unsigned>(end - q);
        const std::uint64_t t = load8(q) ^ kAllBytes('0');
        const unsigned n = std::min(leadingDigits(t), left);
        if (n < 8) {
            mantissa = n > 0 ? digitsValue(t, n) : 0;
            digits = n;
            q += n;
            shortForm = true;
            if (q < end && *q == '.') {
                ++q;
                const auto rest = static_cast<unsigned>(end - q);
                const std::uint64_t u = load8(q) ^ kAllBytes('0');
                const unsigned m = std::min(leadingDigits(u), rest);
                if (m < 8) {
                    if (m > 0) mantissa = mantissa * kPow10Int[m] + digitsValue(u, m);
                    digits += m;
                    fraction = m;
                    q += m;
                } else {
                    shortForm = false;
                }
            }
        }
    }
    if (!shortForm) {
        q = d.negative ? p + 1 : p;
        mantissa = 0;
        digits = fraction = 0;
        bool dot = false;
        for (; q < end; ++q) {
            if (*q >= '0' && *q <= '9') {
                mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
                ++digits;
                if (dot) ++fraction;
            } else if (*q == '.' && !dot) {
                dot = true;
            } else {
                break;
            }
        }
    }
    const bool exponent = q < end && (*q == 'e' || *q == 'E' || *q == 'n' || *q == 'N' || *q == 'i' || *q == 'I');
    if (digits == 0 || digits > 15 || exponent) return false;
    d.mantissa = mantissa;
    d.fraction = fraction;
    if (after) *after = q;
    return true;
}

const char* skipBlanksAndPlus(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p < end && *p == '+') ++p;
    return p;
}

bool readLongNumber(const char* p, const char* end, double& value) {
    double v = 0.0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A short decimal's digits as an integer divided by a power of ten: both are exact below
// 2^53 and 10^22, and one division rounds correctly, so this gives the same double as the
// full conversion.
double shortDecimalValue(const ShortDecimal& d) {
    const double v = static_cast<double>(d.mantissa) / kPow10[d.fraction];
    return d.negative ? -v : v;
}

// The same, rounded to float.
float shortDecimalFloat(const ShortDecimal& d) {
    if (d.mantissa < (1u << 24) && d.fraction <= 7) {
        // Without a division: the product with the double nearest to 10^-fraction is within
        // two double roundings of the quotient, and for mantissas below 2^24 and at most
        // seven decimals no quotient lies that close to the midpoint between two floats (it
        // would take 10^fraction x 2^25 > 2^51), nor on one. So this is the float that the
        // double quotient rounds to; checked for every such mantissa and fraction.
        static constexpr double kPow10Inverse[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
        const auto v = static_cast<float>(static_cast<double>(d.mantissa) * kPow10Inverse[d.fraction]);
        return d.negative ? -v : v;
    }
    return static_cast<float>(shortDecimalValue(d));
}

// The number that follows a word letter: blanks and a '+' allowed before it, as the
// C library's reading of G-code always accepted. False for no number or a non-finite one.
bool readNumber(const char* p, const char* end, double& value) {
    p = skipBlanksAndPlus(p, end);
    if (p >= end) return false;
    ShortDecimal d;
    if (!readShortDecimal(p, end, d)) return readLongNumber(p, end, value);
    value = shortDecimalValue(d);
    return true;
}

// As readNumber, rounded to float; a coordinate beyond float range is not a coordinate.
bool readFloat(const char* p, const char* end, float& value) {
    p = skipBlanksAndPlus(p, end);
    if (p >= end) return false;
    ShortDecimal d;
    if (readShortDecimal(p, end, d)) {
        value = shortDecimalFloat(d);
        return true;
    }
    double v = 0.0;
    if (!readLongNumber(p, end, v) || std::fabs(v) > 3.0e38) return false;
    value = static_cast<float>(v);
    return true;
}

// The words of a move in the plain form slicers write: each letter followed directly by a
// short decimal, words apart by blanks or by nothing, perhaps a comment after them. Reading
// it in one pass from word to word gives what the general reading (first occurrence of each
// letter, then its number) gives for such a line; anything else, such as an exponent, a
// blank after a letter or a repeated letter whose first number is bad, is left to the
// general reading, and then m holds nothing of use.
bool readPlainMove(const char* p, const char* end, Action& m) {
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        if (p >= end || *p == ';') return true;
        std::uint8_t bit = 0;
        switch (*p) {
        case 'X': bit = Action::kX; break;
        case 'Y': bit = Action::kY; break;
        case 'Z': bit = Action::kZ; break;
        case 'F': bit = Action::kF; break;
        case 'E': bit = Action::kE; break;
        default: return false;
        }
        ++p;
        if (p >= end || !((*p >= '0' && *p <= '9') || *p == '-' || *p == '.')) return false;
        ShortDecimal d;
        if (!readShortDecimal(p, end, d, &p)) return false;
        if (p < end && *p != ' ' && *p != '\t' && *p != ';' && !(*p >= 'A' && *p <= 'Z')) return false;
        if (m.given & bit) continue;  // the first occurrence counts
        m.given |= bit;
        switch (bit) {
        case Action::kX: m.x = shortDecimalFloat(d); break;
        case Action::kY: m.y = shortDecimalFloat(d); break;
        case Action::kZ: m.z = shortDecimalFloat(d); break;
        case Action::kF: m.f = shortDecimalFloat(d); break;
        default: m.e = shortDecimalValue(d); break;
        }
    }
}

bool startsWith(const char* line, std::size_t length, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(line, prefix, n) == 0;
}

// The first occurrence of each of the word letters in text.
struct Words {
    const char* x = nullptr;
    const char* y = nullptr;
    const char* z = nullptr;
    const char* f = nullptr;
    const char* e = nullptr;
};

inline void noteWord(Words& w, const char* at) {
    switch (*at) {
    case 'X': if (!w.x) w.x = at + 1; break;
    case 'Y': if (!w.y) w.y = at + 1; break;
    case 'Z': if (!w.z) w.z = at + 1; break;
    case 'F': if (!w.f) w.f = at + 1; break;
    case 'E': if (!w.e) w.e = at + 1; break;
    default: break;
    }
}

Words findWords(const char* p, const char* end) {
    Words w;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight characters at a time: only bytes from 'A' up can be a word letter, and
        // digits, signs, points and blanks, which make up most of a line, lie below it.
        // The high bit is masked off before the addition so that no carry crosses bytes.
        constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
        constexpr std::uint64_t kToHigh = 0x3F3F3F3F3F3F3F3FULL;  // 'A' (0x41) + 0x3F = 0x80
        constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
        for (; p < end; p += 8) {
            const std::uint64_t v = load8(p);
            std::uint64_t m = (((v & kLow7) + kToHigh) | v) & kHigh;
            // Characters past the end are not part of the text.
            if (end - p < 8) m &= (std::uint64_t{1} << (8 * (end - p))) - 1;
            for (; m != 0; m &= m - 1) noteWord(w, p + (std::countr_zero(m) >> 3));
        }
        return w;
    }
    for (; p < end; ++p) noteWord(w, p);
    return w;
}

// Asks the kernel to map the pages of a large, fresh list in one call. Filling the list
// would otherwise take one page fault per page, which on a virtual machine costs more than
// reading the G-code itself. A kernel without the request simply leaves the faults to the
// first writes; the list's contents are not touched either way.
void prefaultPages(const void* data, std::size_t bytes) {
#ifdef __linux__
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14
    constexpr std::size_t kWorthIt = 256 * 1024;
    if (bytes < kWorthIt) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
#else
    (void)data;
    (void)bytes;
#endif
}

bool isGxPath(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "gx";
}

// The values of the words found: X, Y, Z and F as float, E as double. Each command uses
// the ones it knows.
void readWords(const Words& w, const char* end, Action& a) {
    if (w.x && readFloat(w.x, end, a.x)) a.given |= Action::kX;
    if (w.y && readFloat(w.y, end, a.y)) a.given |= Action::kY;
    if (w.z && readFloat(w.z, end, a.z)) a.given |= Action::kZ;
    if (w.f && readFloat(w.f, end, a.f)) a.given |= Action::kF;
    if (w.e && readNumber(w.e, end, a.e)) a.given |= Action::kE;
}

// The words of a move (the text after "G0", "G1" or "G2"), which may end in a comment.
void readMove(const char* text, const char* end, Action& a) {
    a.kind = Action::kMove;
    if (readPlainMove(text, end, a)) return;
    a.given = 0;
    const char* semicolon = static_cast<const char*>(std::memchr(text, ';', static_cast<std::size_t>(end - text)));
    if (semicolon) end = semicolon;
    readWords(findWords(text, end), end, a);
}

// A command without its comment, with readable bytes after its end.
void readCommand(const char* line, std::size_t length, Action& a) {
    const char* end = line + length;
    if (length > 0 && line[0] == 'N') {
        // A numbered line continues after its first blank; one without a blank holds no
        // command worth reading.
        const char* blank = static_cast<const char*>(std::memchr(line, ' ', length));
        if (!blank) return;
        line = blank + 1;
        while (line < end && (*line == ' ' || *line == '\t')) ++line;
        length = static_cast<std::size_t>(end - line);
    }
    if (length >= 2 && line[0] == 'G' && (line[1] == '0' || line[1] == '1' || line[1] == '2')) {
        readMove(line + 2, end, a);
    } else if (startsWith(line, length, "G92")) {
        a.kind = Action::kOffset;
        readWords(findWords(line + 3, end), end, a);
    } else if (startsWith(line, length, "M108")) {
        a.kind = Action::kTool;
        const char* t = static_cast<const char*>(std::memchr(line, 'T', length));
        a.tool = (t && t + 1 < end && t[1] == '1') ? 1 : 0;
    } else if (startsWith(line, length, "M118")) {
        a.kind = Action::kM118;
        readWords(findWords(line + 4, end), end, a);
    }
}

// A line of the file (without its newline, readable bytes after its end) into a; false for
// a comment that asks nothing.
bool readLine(const char* line, std::size_t length, Action& a) {
    while (length > 0 && (*line == ' ' || *line == '\t')) {
        ++line;
        --length;
    }
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' ' || line[length - 1] == '\t')) --length;
    const char* end = line + length;

    if (length > 0 && line[0] == ';') {
        if (startsWith(line, length, ";layer:")) {
            a.kind = Action::kLayer;
            if (!readFloat(line + 7, end, a.x)) a.x = 0.0f;
        } else if (startsWith(line, length, ";support-start:")) {
            a.kind = Action::kSupportStart;
        } else if (startsWith(line, length, ";support-end:")) {
            a.kind = Action::kSupportEnd;
        } else if (startsWith(line, length, ";extrude_ratio:")) {
            a.kind = Action::kRatio;
            if (!readFloat(line + 15, end, a.x)) a.x = 0.0f;
        } else {
            return false;
        }
        return true;
    }
    // Moves, most of a file, find their comment themselves where their words end; other
    // commands are read with the comment cut off first.
    if (length >= 2 && line[0] == 'G' && (line[1] == '0' || line[1] == '1' || line[1] == '2')) {
        readMove(line + 2, end, a);
        return true;
    }
    const char* semicolon = static_cast<const char*>(std::memchr(line, ';', length));
    if (semicolon) length = static_cast<std::size_t>(semicolon - line);
    readCommand(line, length, a);
    return true;
}

// The actions of one piece: written by a worker, then read once by the owner on another
// thread. The worker writes them around its caches where it can: the memory last held the
// actions of an earlier piece, which the owner has read, and claiming it back from the
// owner's cache line by line would cost more than reading the lines of the piece.
class ActionList {
public:
    static_assert(sizeof(Action) % 16 == 0 && alignof(Action) == 16);

    void clear() { _size = 0; }
    void reserve(std::size_t n) {
        if (n <= _capacity) return;
        std::unique_ptr<Action[]> more(new Action[n]);
        std::copy(_data.get(), _data.get() + _size, more.get());
        _data = std::move(more);
        _capacity = n;
    }
    void push(const Action& a) {
        if (_size == _capacity) reserve(std::max<std::size_t>(16, 2 * _capacity));
        Action* to = _data.get() + _size++;
#if defined(__SSE2__)
        const auto* from = reinterpret_cast<const __m128i*>(&a);
        auto* at = reinterpret_cast<__m128i*>(to);
        for (std::size_t k = 0; k < sizeof(Action) / 16; ++k) _mm_stream_si128(at + k, _mm_load_si128(from + k));
#else
        *to = a;
#endif
    }
    // Before the list is handed to another thread.
    static void finishWrites() {
#if defined(__SSE2__)
        _mm_sfence();
#endif
    }
    std::size_t capacity() const { return _capacity; }
    const Action* begin() const { return _data.get(); }
    const Action* end() const { return _data.get() + _size; }

private:
    std::unique_ptr<Action[]> _data;
    std::size_t _size = 0;
    std::size_t _capacity = 0;
};

// Reads the pieces of a file on worker threads, each piece into the actions of the lines
// that start in it; the owner takes them in file order.
//
// A piece owns the lines whose first character lies in it. Its worker reads from the
// character before the piece (to see whether a line starts right at the piece) to one
// longest line past its end, so that the last line it owns is whole, or known to be too
// long. Pieces are handed out in order and go into a ring of slots, at most one ring ahead
// of the owner, so memory stays bounded and the slots' buffers are reused while warm.
class PieceReader {
public:
    // Workers fill neighbouring slots at the same time: a line of the cache each.
    struct alignas(64) Piece {
        std::unique_ptr<char[]> text;
        ActionList actions;
        long long lines = 0;    // lines read (not skipped)
        long long skipped = 0;  // lines too long
        bool failed = false;    // a read failed
        std::exception_ptr error;
        bool ready = false;
    };

    PieceReader(int fd, std::uint64_t from, std::uint64_t to, std::size_t pieceBytes)
        : _fd(fd), _from(from), _to(to), _pieceBytes(pieceBytes),
          _count(static_cast<long long>((to - from + pieceBytes - 1) / pieceBytes)) {}

    ~PieceReader() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stopping = true;
        }
        _slotFree.notify_all();
        for (std::thread& t : _workers) t.join();
    }

    long long count() const { return _count; }

    // Starts up to `workers` threads; false when none could be started.
    bool start(std::size_t workers) {
        _slots.resize(2 * workers + 2);
        try {
            for (std::size_t k = 0; k < workers; ++k) _workers.emplace_back([this] { work(); });
        } catch (...) {
            // Fewer workers read the pieces just the same.
        }
        return !_workers.empty();
    }

    // Piece i once it is read; take them in order and release each before the next.
    Piece& take(long long i) {
        Piece& piece = _slots[static_cast<std::size_t>(i) % _slots.size()];
        std::unique_lock<std::mutex> lock(_mutex);
        _pieceReady.wait(lock, [&] { return piece.ready; });
        return piece;
    }

    void release(long long i) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _slots[static_cast<std::size_t>(i) % _slots.size()].ready = false;
            ++_released;
        }
        // One slot more: one more piece for a worker.
        _slotFree.notify_one();
    }

private:
    void work() {
        for (;;) {
            long long i = 0;
            {
                std::unique_lock<std::mutex> lock(_mutex);
                _slotFree.wait(lock, [&] {
                    return _stopping || _next >= _count ||
                           _next < _released + static_cast<long long>(_slots.size());
                });
                if (_stopping || _next >= _count) {
                    // The others may be waiting for the same reason.
                    _slotFree.notify_all();
                    return;
                }
                i = _next++;
            }
            Piece& piece = _slots[static_cast<std::size_t>(i) % _slots.size()];
            try {
                read(i, piece);
            } catch (...) {
                piece.error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(_mutex);
                piece.ready = true;
            }
            _pieceReady.notify_one();
        }
    }

    void read(long long i, Piece& piece) {
        piece.actions.clear();
        piece.lines = piece.skipped = 0;
        piece.failed = false;
        piece.error = nullptr;
        // The lines are counted here and handed to the slot at the end.
        ActionList& actions = piece.actions;
        if (actions.capacity() == 0) actions.reserve(std::min<std::size_t>(_pieceBytes / 24 + 16, 1 << 16));
        long long lines = 0, skipped = 0;
        struct HandOver {
            Piece& piece;
            long long& lines;
            long long& skipped;
            ~HandOver() {
                ActionList::finishWrites();
                piece.lines = lines;
                piece.skipped = skipped;
            }
        } handOver{piece, lines, skipped};
        const std::size_t capacity = 1 + _pieceBytes + kMaxGcodeLineLength + 1;
        // Only what is read is used (and the slack, cleared below): no need to clear it all.
        if (!piece.text) piece.text.reset(new char[capacity + kReadSlack]);

        const std::uint64_t start = _from + static_cast<std::uint64_t>(i) * _pieceBytes;
        const std::uint64_t ownEnd = std::min<std::uint64_t>(start + _pieceBytes, _to);
        const std::uint64_t readFrom = start > _from ? start - 1 : start;
        const std::uint64_t wanted = std::min<std::uint64_t>(_to, ownEnd + kMaxGcodeLineLength + 1) - readFrom;
        char* const text = piece.text.get();
        std::size_t size = 0;
        bool fileEnds = readFrom + wanted == _to;
        while (size < wanted) {
            const ssize_t n = ::pread(_fd, text + size, static_cast<std::size_t>(wanted - size),
                                      static_cast<off_t>(readFrom + size));
            if (n < 0) {
                if (errno == EINTR) continue;
                piece.failed = true;
                return;
            }
            if (n == 0) {
                // The file became shorter while it was read: it ends here.
                fileEnds = true;
                break;
            }
            size += static_cast<std::size_t>(n);
        }
        std::memset(text + size, 0, kReadSlack);

        const char* const end = text + size;
        const char* const owned = text + std::min<std::uint64_t>(ownEnd - readFrom, size);
        const char* p = text;
        if (start > _from) {
            // The first line of the piece starts after the first newline from the character
            // before it on; a piece without one lies inside a line of an earlier piece.
            const char* nl = static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(owned - text)));
            if (!nl) return;
            p = nl + 1;
        }
        while (p < owned) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            std::size_t n = nl ? static_cast<std::size_t>(nl - p) : static_cast<std::size_t>(end - p);
            if (!nl && !fileEnds) n = kMaxGcodeLineLength + 1;  // its newline lies beyond what was read
            if (n > kMaxGcodeLineLength) {
                ++skipped;
            } else if (nl || n > 0) {
                ++lines;
                Action a;
                if (readLine(p, n, a)) actions.push(a);
            }
            if (!nl) break;
            p = nl + 1;
        }
    }

    const int _fd;
    const std::uint64_t _from, _to;
    const std::size_t _pieceBytes;
    const long long _count;
    std::vector<Piece> _slots;
    std::vector<std::thread> _workers;
    std::mutex _mutex;
    std::condition_variable _pieceReady;  // the owner waits on it
    std::condition_variable _slotFree;    // the workers wait on it
    long long _next = 0;      // the next piece for a worker
    long long _released = 0;  // pieces the owner is done with
    bool _stopping = false;
};

// From this many workers on, more would gain little: the lines are applied on one thread.
constexpr std::size_t kMostWorkers = 4;

}  // namespace

// Reads the file in large pieces and hands out lines of at most kMaxGcodeLineLength
// characters where they lie in the buffer; longer lines are skipped whole and counted.
// Two buffers take turns, so that the unfinished last line of one can be put in front of
// the next. Large regular files are read in pieces on worker threads instead (PieceReader);
// this reads small files, other kinds of file, and large ones when no worker can start.
struct GcodeParser::Reader {
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;
    // Room before the data for the unfinished line carried over from the previous piece.
    static constexpr std::size_t kHead = kMaxGcodeLineLength + 1;

    struct Piece {
        // Made when the piece is first read: a file read in pieces never needs it.
        std::unique_ptr<char[]> data;
        std::size_t size = 0;  // bytes read, from kHead on
        bool last = false;     // the file ends (or failed) after this piece
        bool failed = false;   // a read failed after these bytes
    };

    int fd = -1;
    Piece pieces[2];
    int current = -1;  // the piece whose lines are being read
    std::size_t begin = 0, end = 0;
    bool error = false;
    // The start of an over-long line was dropped; its rest is still to come.
    bool skipping = false;

    ~Reader() {
        if (fd >= 0) ::close(fd);
    }

    // Reads into the piece until it is full or the file ends; false on a read error.
    bool fill(Piece& piece) {
        if (!piece.data) piece.data = std::make_unique<char[]>(kHead + kCapacity + kReadSlack);
        piece.size = 0;
        piece.last = piece.failed = false;
        while (piece.size < kCapacity) {
            const ssize_t n = ::read(fd, piece.data.get() + kHead + piece.size, kCapacity - piece.size);
            if (n < 0) {
                if (errno == EINTR) continue;
                piece.last = piece.failed = true;
                return false;
            }
            if (n == 0) {
                piece.last = true;
                return true;
            }
            piece.size += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Makes the next piece current, the unfinished line (rest bytes from `from`) in front
    // of its data. False when there is none.
    bool advance(const char* from, std::size_t rest) {
        const int next = current < 0 ? 0 : 1 - current;
        Piece& piece = pieces[next];
        fill(piece);
        if (rest > 0) std::memcpy(piece.data.get() + kHead - rest, from, rest);
        current = next;
        begin = kHead - rest;
        end = kHead + piece.size;
        return true;
    }

    // Next line (no newline, not NUL-terminated); false at the end or on an error.
    bool next(const char*& line, std::size_t& length, long long& skipped) {
        if (current < 0) advance(nullptr, 0);
        for (;;) {
            Piece& piece = pieces[current];
            const char* start = piece.data.get() + begin;
            const char* nl = static_cast<const char*>(std::memchr(start, '\n', end - begin));
            if (nl) {
                const auto n = static_cast<std::size_t>(nl - start);
                begin += n + 1;
                if (skipping || n > kMaxGcodeLineLength) {
                    skipping = false;
                    ++skipped;
                    continue;
                }
                line = start;
                length = n;
                return true;
            }
            if (piece.failed) {
                error = true;
                return false;
            }
            if (piece.last) {
                // The last line without a newline.
                const std::size_t n = end - begin;
                begin = end;
                if (skipping || n > kMaxGcodeLineLength) {
                    skipping = false;
                    ++skipped;
                    return false;
                }
                if (n == 0) return false;
                line = start;
                length = n;
                return true;
            }
            // Carry the unfinished line over; one already too long is only remembered.
            std::size_t rest = end - begin;
            if (rest > kMaxGcodeLineLength) {
                skipping = true;
                rest = 0;
            }
            advance(start, rest);
        }
    }
};

void GcodeParser::init() {
    _x = _y = _z = 0;
    _offsetX = _offsetY = _offsetZ = 0;
    _seenX = _seenY = _seenZ = _seenF = false;
    _model = true;
    _e[0] = _e[1] = 0;
    _eOffset[0] = _eOffset[1] = 0;
    _extruder = 0;
    _feed = 0;
    _gxMinutes = 0;
    _gxFilament0 = _gxFilament1 = 0;
    _m118 = Vec3();
    _layer.clear();
    _layerValue = 0.2f;
    _ratio = 1.0f;
    _markerSeen = false;
    _lastKnown = GcodePoint();
    _hasLastKnown = false;
    _recorded = 0;
    _pathReserve = 0;
    _droppedMoves = 0;
    _skippedLines = 0;
    _lastError.clear();
}

GcodePoint GcodeParser::currentPoint() const {
    GcodePoint p;
    p.position = Vec3(_x + _offsetX, _y + _offsetY, _z + _offsetZ);
    p.feed = _feed;
    p.extrusion = _eOffset[_extruder] + _e[_extruder];
    p.extruderCode = _extruder == 1 ? kExtruder1Code : kExtruder0Code;
    p.modelFlag = _model ? 1 : 0;
    return p;
}

int GcodeParser::fail(const char* consoleFormat, const std::string& path, const std::string& reason) {
    std::printf(consoleFormat, path.c_str());
    std::fflush(stdout);
    _lastError = reason;
    return -1;
}

int GcodeParser::loadGcodeFile(const std::string& path, std::vector<GcodeLayer>& layers) {
    init();
    layers.clear();
    Reader reader;  // closes the file
    reader.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader.fd < 0) return fail(kOpenFailure, path, "the G-code file cannot be opened");

    if (isGxPath(path)) {
        struct stat st {};
        unsigned char head[kGxHeaderSize];
        GxHeader header;
        std::string why;
        if (::fstat(reader.fd, &st) != 0) return fail(kLoadFailure, path, "the package cannot be read");
        const ssize_t n = ::pread(reader.fd, head, sizeof head, 0);
        if (n < 0 || !decodeGxHeader(head, static_cast<std::size_t>(n), static_cast<std::uint64_t>(st.st_size),
                                     header, &why))
            return fail(kLoadFailure, path, n < 0 ? "the package cannot be read" : why);
        _gxMinutes = static_cast<float>(header.printSeconds) / 60.0f;
        _gxFilament0 = header.filament0Millimetres * 0.001;
        _gxFilament1 = header.filament1Millimetres * 0.001;
        if (::lseek(reader.fd, static_cast<off_t>(header.gcodeOffset), SEEK_SET) < 0)
            return fail(kLoadFailure, path, "the package cannot be read");
    }

    _out = &layers;
    _arena = std::make_shared<GcodePointArena>();
    layers.reserve(kLayerReserve);
    long long lines = 0;
    int pieces = 0;
    {
        struct stat st {};
        const off_t at = ::lseek(reader.fd, 0, SEEK_CUR);
        if (::fstat(reader.fd, &st) == 0 && at >= 0 && st.st_size > at) {
            const auto from = static_cast<std::uint64_t>(at);
            const auto to = static_cast<std::uint64_t>(st.st_size);
            if (S_ISREG(st.st_mode) && to - from >= 2 * static_cast<std::uint64_t>(_pieceBytes))
                pieces = readInPieces(reader.fd, from, to, lines);
        }
    }
    if (pieces == 0) {
        const char* line = nullptr;
        std::size_t length = 0;
        Action action;
        while (reader.next(line, length, _skippedLines)) {
            ++lines;
            action = Action();
            if (readLine(line, length, action)) applyAll(&action, &action + 1);
        }
    }
    if (reader.error || pieces < 0) {
        _out = nullptr;
        _arena.reset();
        return fail(kLoadFailure, path, "a read of the G-code file failed");
    }
    finishLayer();
    _out = nullptr;
    _arena.reset();
    if (lines == 0) return fail(kLoadFailure, path, "the G-code file has no line that can be read");
    if (_recorded == 0) {
        layers.clear();
        return fail(kLoadFailure, path, "the G-code sets no complete position (X, Y, Z and F) for any move");
    }
    return 0;
}

void GcodeParser::startPath(float lineHeight) {
    // A path that never received a point is reused rather than left empty.
    if (!_layer.empty() && _layer.back().points.empty()) {
        _layer.back().lineHeight = lineHeight;
        return;
    }
    const bool firstOfLayer = _layer.empty();
    _layer.push_back(GcodePath{lineHeight, GcodePointList(GcodePointAllocator<GcodePoint>(_arena))});
    // Layers of one print are much alike: room for as many points as the largest path of
    // the last layer had saves growing a large list step by step. Only the first path of a
    // layer gets it, so a layer of many short paths does not hold that room many times.
    if (firstOfLayer) {
        GcodePointList& points = _layer.back().points;
        points.reserve(_pathReserve);
        prefaultPages(points.data(), points.capacity() * sizeof(GcodePoint));
    }
}

void GcodeParser::finishLayer() {
    const bool hasPoints =
        std::any_of(_layer.begin(), _layer.end(), [](const GcodePath& p) { return !p.points.empty(); });
    if (hasPoints) {
        std::size_t largest = 0;
        for (const GcodePath& path : _layer) largest = std::max(largest, path.points.size());
        _pathReserve = std::min(largest, kMaxPathReserve);
        if (!_layer.back().points.empty()) {
            _lastKnown = _layer.back().points.back();
            _hasLastKnown = true;
        }
        // Empty paths carry nothing for the estimate or the preview.
        _layer.erase(std::remove_if(_layer.begin(), _layer.end(), [](const GcodePath& p) { return p.points.empty(); }),
                     _layer.end());
        _out->push_back(std::move(_layer));
    }
    // Markers in a row, or a layer of comments only, make no empty layer.
    _layer = GcodeLayer();
}

int GcodeParser::readInPieces(int fd, std::uint64_t from, std::uint64_t to, long long& lines) {
    PieceReader reader(fd, from, to, _pieceBytes);
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostWorkers);
    if (!reader.start(std::min<std::size_t>(workers, static_cast<std::size_t>(reader.count())))) return 0;
    for (long long i = 0; i < reader.count(); ++i) {
        PieceReader::Piece& piece = reader.take(i);
        if (piece.error) std::rethrow_exception(piece.error);
        if (piece.failed) return -1;
        lines += piece.lines;
        _skippedLines += piece.skipped;
        applyAll(piece.actions.begin(), piece.actions.end());
        reader.release(i);
    }
    return 1;
}

void GcodeParser::applyAll(const GcodeLineAction* a, const GcodeLineAction* end) {
    for (; a != end; ++a) {
        // Most lines are moves once the position is known, into a path that has points
        // already: for them apply() would find nothing else to do.
        if (a->kind == Action::kMove && recording() && !_layer.empty() && !_layer.back().points.empty()) {
            if (a->given & Action::kX) _x = a->x;
            if (a->given & Action::kY) _y = a->y;
            if (a->given & Action::kZ) _z = a->z;
            if (a->given & Action::kF) _feed = a->f;
            if (a->given & Action::kE) _e[_extruder] = a->e;
            _layer.back().points.push_back(currentPoint());
            ++_recorded;
        } else {
            apply(*a);
        }
    }
}

void GcodeParser::apply(const GcodeLineAction& a) {
    switch (a.kind) {
    case Action::kLayer:
        _layerValue = a.x;
        if (!_markerSeen || _layer.empty()) {
            _markerSeen = true;
            startPath(_layerValue * _ratio);
        } else {
            finishLayer();
        }
        return;
    case Action::kSupportStart:
        _model = false;
        return;
    case Action::kSupportEnd:
        _model = true;
        return;
    case Action::kRatio:
        _ratio = a.x;
        startPath(_layerValue * _ratio);
        // The new path begins where the machine stands, once a position is known.
        if (recording()) {
            _layer.back().points.push_back(currentPoint());
            ++_recorded;
            _lastKnown = _layer.back().points.back();
            _hasLastKnown = true;
        }
        return;
    default:
        break;
    }

    if (_layer.empty()) startPath(_layerValue * _ratio);
    const int extruderBefore = _extruder;
    const double eBefore = _e[_extruder];
    GcodePath& path = _layer.back();
    applyCommand(a, path);
    // A path that starts with an extrusion in a later layer begins where the previous
    // layer ended, so the first extruded segment has its start.
    if (!_out->empty() && path.points.size() == 1 && _hasLastKnown && extruderBefore == _extruder &&
        _e[_extruder] != eBefore) {
        const Vec3 here = path.points.front().position;
        const Vec3 last = _lastKnown.position;
        if (here.x != last.x || here.y != last.y || here.z != last.z)
            path.points.insert(path.points.begin(), _lastKnown);
    }
}

void GcodeParser::parseGcodeLine(const char* line, std::size_t length, GcodePath& path) {
    // The readers load eight characters at a time: a copy gives them room past the end.
    if (length > kMaxGcodeLineLength) return;
    char padded[kMaxGcodeLineLength + kReadSlack] = {};
    std::memcpy(padded, line, length);
    Action action;
    readCommand(padded, length, action);
    applyCommand(action, path);
}

void GcodeParser::applyCommand(const GcodeLineAction& a, GcodePath& path) {
    switch (a.kind) {
    case Action::kMove:
        applyMove(a, path);
        break;
    case Action::kOffset:
        applyG92(a);
        break;
    case Action::kTool:
        _extruder = a.tool;
        break;
    case Action::kM118:
        if (a.given & Action::kX) _m118.x = a.x;
        if (a.given & Action::kY) _m118.y = a.y;
        if (a.given & Action::kZ) _m118.z = a.z;
        break;
    default:
        break;
    }
}

void GcodeParser::applyMove(const GcodeLineAction& m, GcodePath& path) {
    if (m.given & Action::kX) _x = m.x, _seenX = true;
    if (m.given & Action::kY) _y = m.y, _seenY = true;
    if (m.given & Action::kZ) _z = m.z, _seenZ = true;
    if (m.given & Action::kF) _feed = m.f, _seenF = true;
    if (!recording()) {
        ++_droppedMoves;
        return;
    }
    if (m.given & Action::kE) _e[_extruder] = m.e;
    path.points.push_back(currentPoint());
    ++_recorded;
}

void GcodeParser::applyG92(const GcodeLineAction& g) {
    // The offset absorbs the difference so that the machine position stays where it is,
    // and the axis then reads the given value: later moves continue from there.
    if (g.given & Action::kX) {
        _offsetX += _x - g.x;
        _x = g.x;
    }
    if (g.given & Action::kY) {
        _offsetY += _y - g.y;
        _y = g.y;
    }
    if (g.given & Action::kZ) {
        _offsetZ += _z - g.z;
        _z = g.z;
    }
    if (g.given & Action::kE) {
        _eOffset[_extruder] += _e[_extruder] - g.e;
        _e[_extruder] = g.e;
    }
}

}  // namespace qv
