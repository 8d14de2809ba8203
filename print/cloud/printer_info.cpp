/*
 * Reads the printer-list reply into Printer records and computes the print screen's derived values
 * from them. printerListOfReply decides by reply kind, parsePrinterList walks "PrinterList", and
 * parsePrinter fills each record, with parseMeasure and extruderMargin deriving the bed size and
 * the letter margins. The text helpers format a record's state, progress, remaining time and name
 * for the table, and choosePrinter picks the row that stays selected after a refresh.
 */
#include "print/cloud/printer_info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/log.h"
#include "platform/utf.h"
#include "print/cloud/cloud_reply.h"

namespace qv::cloud {

namespace {

// ASCII-only upper-casing; bytes outside a to z are kept unchanged.
std::string upperAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Leading decimal digits, saturating at kMaxBedAxis + 1; nullopt without a digit.
std::optional<int> leadingNumber(const std::string& part) {
    // Leading spaces are skipped, so " 600" reads as 600, while "A600" or an empty part gives
    // nullopt.
    std::size_t i = 0;
    while (i < part.size() && part[i] == ' ') ++i;
    if (i == part.size() || part[i] < '0' || part[i] > '9') return std::nullopt;
    long long value = 0;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        // Saturating at every step keeps a long digit run from overflowing: "99999" stops at 2001,
        // which the caller's clamp brings down to 2000.
        value = std::min<long long>(value * 10 + (part[i] - '0'), kMaxBedAxis + 1LL);
    }
    return static_cast<int>(value);
}

}  // namespace

BedVolume parseMeasure(const std::string& measure) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        // Splitting at every 'X' keeps empty parts, so "600X600X100X" yields four parts and falls
        // back to the default.
        const std::size_t x = measure.find('X', start);
        parts.push_back(measure.substr(start, x == std::string::npos ? std::string::npos : x - start));
        if (x == std::string::npos) break;
        start = x + 1;
    }
    BedVolume fallback;
    if (parts.size() != 3) return fallback;
    int axes[3];
    for (int i = 0; i < 3; ++i) {
        auto n = leadingNumber(parts[i]);
        if (!n) return fallback;
        // Out-of-range axes are clamped, not refused: "0X5X3000" gives 10 x 10 x 2000.
        axes[i] = std::clamp(*n, kMinBedAxis, kMaxBedAxis);
    }
    return {axes[0], axes[1], axes[2]};
}

// For example, 100 gives 60, 80 gives 50 and 0 gives 10; -25 gives -2 because truncation goes
// toward zero.
int extruderMargin(int value) { return static_cast<int>(std::trunc(value * 0.5 + 10.0)); }

Printer parsePrinter(const rapidjson::Value& e) {
    Printer p;
    if (!e.IsObject()) return p;
    p.registrationCode = stringOr(e, "RegistrationCode");
    p.name = stringOr(e, "PrinterName");
    // Upper-casing before parseMeasure lets a lowercase "x" separator split too.
    p.measure = upperAscii(stringOr(e, "Measure"));
    p.printerType = upperAscii(stringOr(e, "PrinterType"));
    p.status = stringOr(e, "PrinterStatus");
    p.jobId = stringOr(e, "JobID");
    p.jobStatus = stringOr(e, "JobStatus");
    p.gcodeName = stringOr(e, "GcodeName");
    p.platformHeatable = isTrue(e, "PlatformHeatable");
    const BedVolume v = parseMeasure(p.measure);
    p.volumeX = v.x;
    p.volumeY = v.y;
    p.volumeZ = v.z;
    p.extruderCount = intOr(e, "ExtruderCount");
    p.door = intOr(e, "Door");
    p.filament = intOr(e, "Filament");
    p.jobErrorCode = intOr(e, "JobErrorCode");
    p.duration = intOr(e, "Duration");
    p.curTemp1 = intElementOr(e, "CurTemps", 0);
    p.curTemp2 = intElementOr(e, "CurTemps", 1);
    p.targetTemp1 = intElementOr(e, "TargetTemps", 0);
    p.targetTemp2 = intElementOr(e, "TargetTemps", 1);
    p.platformTemp = intOr(e, "PlatformCurTemp");
    p.platformTargetTemp = intOr(e, "PlatformTargetTemp");
    p.jobsCount = intOr(e, "JobsCount");
    p.printProgress = numberOr(e, "PrintProgress");
    p.downloadProgress = numberOr(e, "DownloadProgress");
    p.estimateTime = numberOr(e, "EstimateTime");
    p.estimateLengthRight = numberOr(e, "EstimateLengthRight");
    p.estimateLengthLeft = numberOr(e, "EstimateLengthLeft");
    p.extruderLengthValue = extruderMargin(intOr(e, "ExtruderLength"));
    p.extruderWidthValue = extruderMargin(intOr(e, "ExtruderWidth"));
    p.firstJobId = stringOr(e, "FirstJobID");
    p.firstJobStatus = stringOr(e, "FirstJobStatus");
    auto materials = e.FindMember("MaterialList");
    if (materials != e.MemberEnd() && materials->value.IsArray()) {
        for (const auto& m : materials->value.GetArray()) {
            // The cap counts kept strings only; elements that are not strings are skipped and do
            // not count.
            if (p.materialList.size() == kMaxListedMaterials) break;
            if (m.IsString()) p.materialList.push_back(repairUtf8(std::string_view(m.GetString(), m.GetStringLength())));
        }
    }
    return p;
}

std::optional<std::vector<Printer>> parsePrinterList(const rapidjson::Value& root) {
    if (!root.IsObject()) return std::nullopt;
    auto list = root.FindMember("PrinterList");
    if (list == root.MemberEnd() || !list->value.IsArray()) return std::nullopt;
    std::vector<Printer> printers;
    for (const auto& e : list->value.GetArray()) {
        if (!e.IsObject()) continue;
        // The cap is checked before adding, so at most kMaxListedPrinters are kept; the logged
        // total counts every array element, objects or not.
        if (printers.size() == kMaxListedPrinters) {
            qvLog("the service lists %u entries as printers; the first %zu are taken", list->value.Size(),
                  kMaxListedPrinters);
            break;
        }
        printers.push_back(parsePrinter(e));
    }
    return printers;
}

std::optional<std::vector<Printer>> printerListOfReply(const Reply& reply) {
    if (reply.kind == ReplyKind::Success) return parsePrinterList(reply.root());
    if (reply.kind == ReplyKind::Refused) return std::vector<Printer>{};
    return std::nullopt;
}

const char* printerStateWord(const std::string& status) {
    if (status == "ready") return "PSTATE_READY";
    if (status == "busy") return "PSTATE_BUSY";
    if (status == "offline") return "PSTATE_OFFLINE";
    // Any other status, including an empty one, maps to the error word.
    return "PSTATE_ERR";
}

std::string progressText(const Printer& printer) {
    if (printer.status != "busy") return "";
    char text[64];
    // printProgress is a fraction: 0.456 shows as "45.6%".
    std::snprintf(text, sizeof(text), "%.1f%%", static_cast<double>(printer.printProgress) * 100.0);
    return text;
}

std::string remainingTimeText(const Printer& printer) {
    if (printer.status != "busy") return "00:00";
    const double p = printer.printProgress;
    // Past 0.6 progress the reported duration is shown; before that, the unfinished share of the
    // estimate. For example, progress 0.25 of 130 minutes gives trunc(97.5) = 97, shown as "1:37".
    double t = p > 0.6 ? static_cast<double>(printer.duration) : std::trunc((1.0 - p) * printer.estimateTime);
    // A week of minutes bounds any real print and keeps the conversion below defined.
    t = std::clamp(t, -1.0, 7.0 * 24 * 60 * 100);
    const int minutes = static_cast<int>(t);
    int h = minutes / 60;
    int m = minutes - 60 * h;
    // Under an hour, a clamped t of -1 gives minutes -1, h 0 and m -1, and the t < 0.5 check
    // resets m so the text reads "0:00".
    if (h < 1) {
        h = 0;
        if (t < 0.5) m = 0;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%d:%02d", h, m);
    return text;
}

std::string shortenName(const std::string& name) {
    // Short names are kept whole but still pass through repairUtf8.
    if (name.size() <= 16) return repairUtf8(name);
    std::u16string wide = utf::decodeUtf8Lenient(name);
    // The cut counts UTF-16 units, not bytes: a 17-byte ASCII name "abcdefghijklmnopq" becomes
    // "abcdefg...".
    std::size_t cut = std::min<std::size_t>(7, wide.size());
    // Never keep the first half of a surrogate pair on its own.
    if (cut > 0 && cut < wide.size() && wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;
    return utf::encodeUtf8Lenient(std::u16string_view(wide).substr(0, cut)) + "...";
}

PrinterChoice choosePrinter(const std::vector<Printer>& printers, const std::string& selectedCode) {
    PrinterChoice choice;
    if (printers.empty()) return choice;
    if (!selectedCode.empty()) {
        for (std::size_t i = 0; i < printers.size(); ++i) {
            // A matching code wins even over a printer of the preferred type, and only this path
            // sets foundByCode.
            if (printers[i].registrationCode == selectedCode) return {static_cast<int>(i), true};
        }
    }
    for (std::size_t i = 0; i < printers.size(); ++i) {
        if (printers[i].printerType == kPreferredPrinterType) return {static_cast<int>(i), false};
    }
    return {0, false};
}

}  // namespace qv::cloud
