#pragma once
// Reads the G-code that the external slicer writes (or the G-code block of a ".gx"
// printer package) into layers of paths of recorded move end points.
//
// The dialect: ";layer:<thickness>" before each layer, ";extrude_ratio:<r>" scaling the
// line height of the paths that follow, ";support-start:"/";support-end:" around support,
// absolute X/Y/Z in mm, F in mm/min, absolute E per extruder, "G92" offsets, "M108 T0" /
// "M108 T1" tool changes, line numbers "N<k> ".
//
// Nothing is recorded until X, Y, Z and F have all been given once: the estimator and the
// preview need a complete point. Moves dropped by that rule are counted, and a file that
// records no point at all is a failure, not an empty print.
//
// Numbers are read locale-independently; a letter without a number ("G1 X Y5") leaves its
// axis unchanged instead of moving it to 0, and a non-finite value counts as absent too.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/vec.h"
#include "slicing/gcode_point_memory.h"

namespace qv {

struct GcodeLineAction;

struct GcodePoint {
    Vec3 position;              // current position plus the G92 offset, mm
    float feed = 0.0f;          // F in force, mm/min as written
    double extrusion = 0.0;     // running filament total of the point's extruder, mm
    std::uint8_t extruderCode = 2;  // 2 for extruder 0, 1 for extruder 1
    std::uint8_t modelFlag = 1;     // 1 for model moves, 0 inside a support section
};

// The points of one read share an arena of huge pages; lists made by hand use the heap.
using GcodePointList = std::vector<GcodePoint, GcodePointAllocator<GcodePoint>>;

struct GcodePath {
    float lineHeight = 0.0f;  // layer thickness times the extrusion ratio in force
    GcodePointList points;
};

using GcodeLayer = std::vector<GcodePath>;
using GcodeLayers = std::vector<GcodeLayer>;

inline constexpr std::uint8_t kExtruder0Code = 2;
inline constexpr std::uint8_t kExtruder1Code = 1;

// Lines longer than this (without the newline) are skipped whole.
inline constexpr std::size_t kMaxGcodeLineLength = 1023;

class GcodeParser {
public:
    GcodeParser() { init(); }

    // Resets the machine state (positions, offsets, seen flags, extruders, package values).
    void init();

    // Reads path into layers (cleared first). Returns 0, or -1 when the file cannot be
    // opened, a read fails, a ".gx" header does not fit the file, the file has no line or
    // no move could be recorded; layers then hold what was completed before. The reason is
    // in lastError() and a console line.
    //
    // A file of at least two pieces (see setPieceBytes) is read on several threads: each
    // reads the lines of a piece into what they ask of the machine, and this thread applies
    // that in file order, so the result is the same as from a read in one run.
    int loadGcodeFile(const std::string& path, std::vector<GcodeLayer>& layers);

    // The size of the pieces a large file is cut into (at least 1 byte; 256 KiB unless set).
    void setPieceBytes(std::size_t bytes) { _pieceBytes = bytes > 0 ? bytes : 1; }

    // One line (comment already cut, leading blanks removed) into path; a line longer than
    // kMaxGcodeLineLength is ignored, as the reader skips it.
    void parseGcodeLine(const char* line, std::size_t length, GcodePath& path);

    const std::string& lastError() const { return _lastError; }
    // Moves seen before X, Y, Z and F were all known, which the recording rule drops.
    long long droppedMoves() const { return _droppedMoves; }
    // Lines skipped for being longer than kMaxGcodeLineLength.
    long long skippedLongLines() const { return _skippedLines; }

    // The values of a ".gx" header (0 after reading plain G-code).
    float packageMinutes() const { return _gxMinutes; }
    double packageFilament0() const { return _gxFilament0; }
    double packageFilament1() const { return _gxFilament1; }
    // The numbers of the last "M118" line (kept, not used).
    Vec3 m118Values() const { return _m118; }

    int currentExtruder() const { return _extruder; }

private:
    struct Reader;

    // Reads the pieces of [from, to) of the file on worker threads and applies their lines.
    // 1 when done, -1 when a read failed, 0 when no worker could be started (nothing read).
    int readInPieces(int fd, std::uint64_t from, std::uint64_t to, long long& lines);
    // A line of the file, in file order, and a command alone into path.
    void apply(const GcodeLineAction& action);
    void applyAll(const GcodeLineAction* begin, const GcodeLineAction* end);
    void applyCommand(const GcodeLineAction& action, GcodePath& path);
    void applyMove(const GcodeLineAction& move, GcodePath& path);
    void applyG92(const GcodeLineAction& offset);
    GcodePoint currentPoint() const;
    bool recording() const { return _seenX && _seenY && _seenZ && _seenF; }
    void startPath(float lineHeight);
    void finishLayer();
    int fail(const char* consoleFormat, const std::string& path, const std::string& reason);

    // Machine state.
    float _x = 0, _y = 0, _z = 0;
    float _offsetX = 0, _offsetY = 0, _offsetZ = 0;
    bool _seenX = false, _seenY = false, _seenZ = false, _seenF = false;
    bool _model = true;
    double _e[2] = {0, 0};
    double _eOffset[2] = {0, 0};
    int _extruder = 0;
    float _feed = 0;
    float _gxMinutes = 0;
    double _gxFilament0 = 0, _gxFilament1 = 0;
    Vec3 _m118;

    // Layer assembly while loading.
    std::vector<GcodeLayer>* _out = nullptr;
    std::shared_ptr<GcodePointArena> _arena;
    GcodeLayer _layer;
    float _layerValue = 0.2f;
    float _ratio = 1.0f;
    bool _markerSeen = false;
    GcodePoint _lastKnown;
    bool _hasLastKnown = false;
    long long _recorded = 0;
    std::size_t _pathReserve = 0;

    long long _droppedMoves = 0;
    long long _skippedLines = 0;
    std::string _lastError;
    std::size_t _pieceBytes = std::size_t{256} << 10;
};

}  // namespace qv
