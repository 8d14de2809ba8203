#pragma once
// The printers of the cloud account as the service lists them, and the pure rules the
// print screen applies to them: reading a list reply, the bed volume from "Measure", the
// remaining time, short names, the state words and which printer stays selected.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "print/cloud/cloud_reply.h"

namespace qv::cloud {

// The brand's own printer type: chosen first when the selected printer disappears, and
// the type the print flow slices for while no printer is selected.
inline constexpr const char* kPreferredPrinterType = "QUORVEL1";

// Bed axes are kept between these (millimetres): a zero axis breaks the plate layout and
// a huge one would draw tens of thousands of grid lines.
inline constexpr int kMinBedAxis = 10;
inline constexpr int kMaxBedAxis = 2000;

// The most printers taken from one list, and materials from one printer: a shop's
// account holds a handful, and every printer is a row of the screen, refreshed every 5 s.
inline constexpr std::size_t kMaxListedPrinters = 200;
inline constexpr std::size_t kMaxListedMaterials = 100;

// One printer of the account: the service's report, and the one printer record of the
// print screen (its bed through bedOf, its type and materials for the parameter dialog).
struct Printer {
    std::string registrationCode;
    std::string name;
    std::string measure;      // upper-cased
    std::string printerType;  // upper-cased
    std::string status;       // "ready", "busy", "offline" or another text
    std::string jobId;
    std::string jobStatus;
    std::string gcodeName;
    bool platformHeatable = false;
    int volumeX = 600, volumeY = 600, volumeZ = 100;
    int extruderCount = 0;
    int door = 0;
    int filament = 0;
    int jobErrorCode = 0;
    int duration = 0;
    int curTemp1 = 0, curTemp2 = 0;
    int targetTemp1 = 0, targetTemp2 = 0;
    int platformTemp = 0, platformTargetTemp = 0;
    int jobsCount = 0;
    float printProgress = 0, downloadProgress = 0;
    float estimateTime = 0, estimateLengthRight = 0, estimateLengthLeft = 0;
    // Margins between laid-out letters, millimetres (extruderMargin of the printer's
    // "ExtruderLength" and "ExtruderWidth").
    int extruderLengthValue = 50;
    int extruderWidthValue = 60;
    std::string firstJobId;
    std::string firstJobStatus;
    std::vector<std::string> materialList;
};

// The bed the print screen lays out on and slices for: the build volume and the margins
// between laid-out letters, millimetres. A default Printer (none selected) gives a 600 x
// 600 x 100 bed with margins of 60 across and 50 deep.
struct BedSpec {
    int width = 600, depth = 600, height = 100;
    int marginX = 60, marginY = 50;
};
inline BedSpec bedOf(const Printer& printer) {
    return {printer.volumeX, printer.volumeY, printer.volumeZ, printer.extruderWidthValue, printer.extruderLengthValue};
}

struct BedVolume {
    int x = 600, y = 600, z = 100;
};
// The upper-cased measure split at "X" into three leading-digit numbers, each clamped to
// the bed limits; anything else (fewer or more parts, a part without digits) gives the
// default 600 x 600 x 100.
BedVolume parseMeasure(const std::string& measure);

// value x 0.5 + 10, truncated toward zero.
int extruderMargin(int value);

// One element of "PrinterList"; a non-object element gives the default record.
Printer parsePrinter(const rapidjson::Value& element);
// The printers of a success reply; none when "PrinterList" is missing or not an array.
// Elements that are not objects are skipped; at most kMaxListedPrinters are taken.
std::optional<std::vector<Printer>> parsePrinterList(const rapidjson::Value& root);
// What a judged printer-list reply gives the screen: the printers of a success, an empty
// list for a refusal (logged out), nothing for everything else (the list stays).
std::optional<std::vector<Printer>> printerListOfReply(const Reply& reply);

// Word key of the state column.
const char* printerStateWord(const std::string& status);
// The progress column: "%.1f%%" of the print progress for a busy printer, else "".
std::string progressText(const Printer& printer);
// "%d:%02d" for a busy printer, "00:00" for any other.
std::string remainingTimeText(const Printer& printer);
// Names over 16 bytes: the first 7 UTF-16 units (one fewer when the 7th would split a
// surrogate pair) and "..."; malformed UTF-8 is repaired, never thrown on.
std::string shortenName(const std::string& name);

// Which printer a refreshed list selects: the one with the selected code, else the first
// of the preferred type, else the first. index -1 for an empty list.
struct PrinterChoice {
    int index = -1;
    bool foundByCode = false;
};
PrinterChoice choosePrinter(const std::vector<Printer>& printers, const std::string& selectedCode);

}  // namespace qv::cloud
