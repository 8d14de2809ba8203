// The printer and job lists as the service sends them, and the pure rules of the print
// screen over them: parsing, bed volume, remaining time, short names, selection by code
// and the start/pause and cancel state.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/utf.h"
#include "print/cloud/cloud_reply.h"
#include "print/cloud/job_info.h"
#include "print/cloud/printer_info.h"
#include "tools/cloud_service.h"

using namespace qv::cloud;

namespace {

// Wraps one printer object in a successful reply whose PrinterList holds only it. EXPECT_TRUE is
// used rather than ASSERT_TRUE because gtest's ASSERT macros work only in functions that return
// void. When parsing fails, the failure is reported and a default Printer is returned, so the
// caller's checks fail against defaults instead of reading past an empty list.
Printer parseOne(const std::string& element) {
    const Reply r = judgeReply(200, R"({"ErrorCode":200,"PrinterList":[)" + element + "]}");
    auto list = parsePrinterList(r.root());
    EXPECT_TRUE(list && list->size() == 1);
    return list && !list->empty() ? list->front() : Printer{};
}

// Reads a fully filled element. Type and measure come out upper-cased, the volume is split out of
// the measure, and the two temperature arrays fill the first and second extruder values.
TEST(PrinterList, ElementsAreReadMemberByMember) {
    const Printer p = parseOne(R"({"RegistrationCode":"QV0001","PrinterName":"Front","Measure":"230x150x140",
        "PrinterType":"quorvel1","PrinterStatus":"busy","JobID":"J1","JobStatus":"printing","GcodeName":"a.gx",
        "PlatformHeatable":true,"ExtruderCount":2,"Door":1,"Filament":1,"JobErrorCode":0,"Duration":45,
        "CurTemps":[200,190],"TargetTemps":[210,205],"PlatformCurTemp":55,"PlatformTargetTemp":60,"JobsCount":3,
        "PrintProgress":0.25,"DownloadProgress":1,"EstimateTime":120,"EstimateLengthRight":4.5,
        "EstimateLengthLeft":0,"ExtruderLength":0,"ExtruderWidth":25,"FirstJobID":"J2","FirstJobStatus":"pending",
        "MaterialList":["PLA","QVF"]})");
    EXPECT_EQ(p.registrationCode, "QV0001");
    EXPECT_EQ(p.printerType, "QUORVEL1");
    EXPECT_EQ(p.measure, "230X150X140");
    EXPECT_EQ(std::make_tuple(p.volumeX, p.volumeY, p.volumeZ), std::make_tuple(230, 150, 140));
    EXPECT_TRUE(p.platformHeatable);
    EXPECT_EQ(std::make_tuple(p.curTemp1, p.curTemp2, p.targetTemp1, p.targetTemp2), std::make_tuple(200, 190, 210, 205));
    // The margins are not kept as sent: an ExtruderWidth of 25 is expected as 22, and an
    // ExtruderLength of 0 as 10.
    EXPECT_EQ(p.extruderWidthValue, 22);
    EXPECT_EQ(p.extruderLengthValue, 10);
    EXPECT_FLOAT_EQ(p.printProgress, 0.25f);
    EXPECT_EQ(p.jobsCount, 3);
    EXPECT_EQ(p.firstJobId, "J2");
    EXPECT_EQ(p.materialList, (std::vector<std::string>{"PLA", "QVF"}));
    // The bed the print screen lays out on: across, deep, high, and the margins across
    // ("ExtruderWidth") and deep ("ExtruderLength").
    const BedSpec bed = bedOf(p);
    EXPECT_EQ(std::make_tuple(bed.width, bed.depth, bed.height, bed.marginX, bed.marginY),
              std::make_tuple(230, 150, 140, 22, 10));
    // A Printer with nothing set lays out on a 600 by 600 by 100 bed with margins of 60 and 50.
    const BedSpec none = bedOf(Printer{});
    EXPECT_EQ(std::make_tuple(none.width, none.depth, none.height, none.marginX, none.marginY),
              std::make_tuple(600, 600, 100, 60, 50));
}

// Members of the wrong JSON type fall back to defaults instead of being converted. The number 1 is
// not a true boolean, a null MaterialList gives no materials, a one-entry CurTemps fills only the
// first temperature, and a string in place of TargetTemps leaves it at 0.
TEST(PrinterList, OddMembersAreSkippedNotTrusted) {
    const Printer heat1 = parseOne(R"({"PlatformHeatable":1,"MaterialList":null,"CurTemps":[7],"TargetTemps":"hot"})");
    EXPECT_FALSE(heat1.platformHeatable);
    EXPECT_TRUE(heat1.materialList.empty());
    EXPECT_EQ(std::make_tuple(heat1.curTemp1, heat1.curTemp2), std::make_tuple(7, 0));
    EXPECT_EQ(heat1.targetTemp1, 0);
    // The numeric name stays empty, and the string "3" is not read as a count. Inside MaterialList
    // only the string entries survive, so ["PLA",4,null] leaves just PLA.
    const Printer wrong = parseOne(R"({"PrinterName":12,"JobsCount":"3","MaterialList":["PLA",4,null]})");
    EXPECT_EQ(wrong.name, "");
    EXPECT_EQ(wrong.jobsCount, 0);
    EXPECT_EQ(wrong.materialList, (std::vector<std::string>{"PLA"}));
    const Printer none = parseOne("{}");
    EXPECT_EQ(none.extruderWidthValue, 10);
    EXPECT_EQ(none.volumeX, 600);
    // Only objects become printers; a list that is no array gives nothing at all.
    EXPECT_EQ(parsePrinterList(judgeReply(200, R"({"ErrorCode":200,"PrinterList":[1,"x",{},null]})").root())->size(), 1u);
    // A PrinterList that is an object, or none at all, gives an empty optional rather than an
    // empty vector.
    EXPECT_FALSE(parsePrinterList(judgeReply(200, R"({"ErrorCode":200,"PrinterList":{}})").root()));
    EXPECT_FALSE(parsePrinterList(judgeReply(200, R"({"ErrorCode":200})").root()));
}

// Feeds the canned faulty bodies through the parser. Each printer's across axis must stay within
// kMinBedAxis..kMaxBedAxis. Both gcodeName and its shortened form must decode as strict UTF-8, so
// bad bytes in names have to be repaired while parsing.
TEST(PrinterList, TheStandInsFaultyPrintersParseSafely) {
    for (auto kind : {qv::tools::CannedBody::ShortCurTemps, qv::tools::CannedBody::MeasureNotNumbers,
                      qv::tools::CannedBody::BadUtf8Names}) {
        const Reply r = judgeReply(200, qv::tools::CloudService::cannedBody(kind));
        auto printers = parsePrinterList(r.root());
        if (!printers) continue;  // a job-list body
        for (const auto& p : *printers) {
            EXPECT_GE(p.volumeX, kMinBedAxis);
            EXPECT_LE(p.volumeX, kMaxBedAxis);
            std::u16string wide;
            // The shortened form is checked separately because a cut made by position could split
            // a multi-byte character.
            EXPECT_TRUE(qv::utf::decodeUtf8Strict(shortenName(p.gcodeName), wide));
            EXPECT_TRUE(qv::utf::decodeUtf8Strict(p.gcodeName, wide));
        }
    }
}

// Each axis is clamped to 10..2000, even a number too long for any integer, and letters after the
// digits are ignored. Anything other than three X-separated parts, or an empty first part, falls
// back to the whole 600x600x100 default.
TEST(PrinterList, MeasureIsClampedAndMalformedMeasuresFallBack) {
    const struct {
        const char* measure;
        BedVolume v;
    } rows[] = {
        {"230X150X140", {230, 150, 140}},
        {"0X0X0", {10, 10, 10}},
        {"100000X100000X1", {2000, 2000, 10}},
        {"99999999999999999999X5X5", {2000, 10, 10}},
        {"230X150", {600, 600, 100}},
        {"230X150X140X9", {600, 600, 100}},
        {"ABC", {600, 600, 100}},
        {"X150X140", {600, 600, 100}},
        {"", {600, 600, 100}},
        {"230MMX150X140", {230, 150, 140}},
    };
    for (const auto& row : rows) {
        // The rows share one EXPECT line, so the trace names the measure that failed.
        SCOPED_TRACE(row.measure);
        const BedVolume v = parseMeasure(row.measure);
        EXPECT_EQ(std::make_tuple(v.x, v.y, v.z), std::make_tuple(row.v.x, row.v.y, row.v.z));
    }
}

// While busy, the remaining time is estimateTime times the share left, shown as h:mm. For example,
// 120 at progress 0.25 leaves 90, shown as 1:30, and 1000 at 0.5 leaves 500, shown as 8:20.
// Progress is held within 0..1, 0.4 shows as 0:00, and the 1e30 estimate is capped at 16800:00. A
// non-zero duration changes the result: 0.7 of 120 with duration 45 gives 0:45, not 0:36. Any
// other status shows "00:00".
TEST(PrinterList, RemainingTime) {
    const struct {
        const char* status;
        float progress, estimate;
        int duration;
        const char* text;
    } rows[] = {
        {"busy", 0.25f, 120, 0, "1:30"},   {"busy", 0.7f, 120, 45, "0:45"},
        {"busy", 0.0f, 0.4f, 0, "0:00"},   {"busy", 0.0f, 59, 0, "0:59"},
        {"busy", 0.5f, 1000, 0, "8:20"},   {"busy", 1.5f, 100, -30, "0:00"},
        {"busy", -2.0f, 1e30f, 0, "16800:00"}, {"ready", 0.25f, 120, 0, "00:00"},
        {"offline", 0.9f, 120, 45, "00:00"},
    };
    for (const auto& row : rows) {
        Printer p;
        p.status = row.status;
        p.printProgress = row.progress;
        p.estimateTime = row.estimate;
        p.duration = row.duration;
        EXPECT_EQ(remainingTimeText(p), row.text) << row.status << " " << row.progress << " " << row.estimate;
    }
}

// A 16-letter ASCII name is kept, while a 17-letter one becomes its first seven letters plus
// "...". The nine-character Chinese name is shortened as well, so the limit is not counted in
// characters. Each invalid byte becomes the same three bytes, even when nothing is cut.
TEST(PrinterList, NamesAreShortenedAtACharacterBoundary) {
    const struct {
        std::string name, shown;
    } rows[] = {
        {"abcdefghijklmnopqrst", "abcdefg..."},
        {"abcdefghijklmnopq", "abcdefg..."},
        {"abcdefghijklmnop", "abcdefghijklmnop"},
        {"招牌字招牌字招牌字", "招牌字招牌字招..."},
        // U+1F600 takes units 7 and 8: it is left out whole.
        {"abcdef\xF0\x9F\x98\x80xxxxxxxxxx", "abcdef..."},
        {"abcde\xF0\x9F\x98\x80xxxxxxxxxx", "abcde\xF0\x9F\x98\x80..."},
        {"ab\xFF\xFExxxxxxxxxxxxxxxx", "ab\xEF\xBF\xBD\xEF\xBF\xBDxxx..."},
        {"ab\xFF", "ab\xEF\xBF\xBD"},
    };
    for (const auto& row : rows) EXPECT_EQ(shortenName(row.name), row.shown);
}

// The printer with the stored registration code is chosen wherever it moved to in the list. A
// missing or empty code falls back to the first QUORVEL1 printer, and then to index 0. An empty
// list gives -1. foundByCode is true only for a real match.
TEST(PrinterList, SelectionFollowsTheRegistrationCode) {
    auto printer = [](const char* code, const char* type) {
        Printer p;
        p.registrationCode = code;
        p.printerType = type;
        return p;
    };
    const std::vector<Printer> reordered = {printer("C", "OTHER"), printer("A", "OTHER"), printer("B", "QUORVEL1")};
    const struct {
        std::vector<Printer> list;
        const char* selected;
        int index;
        bool byCode;
    } rows[] = {
        {reordered, "A", 1, true},
        {reordered, "Z", 2, false},
        {{printer("C", "OTHER"), printer("A", "OTHER")}, "Z", 0, false},
        {reordered, "", 2, false},
        {{}, "A", -1, false},
    };
    for (const auto& row : rows) {
        const PrinterChoice c = choosePrinter(row.list, row.selected);
        EXPECT_EQ(c.index, row.index) << row.selected;
        EXPECT_EQ(c.foundByCode, row.byCode) << row.selected;
    }
    EXPECT_STREQ(printerStateWord("ready"), "PSTATE_READY");
    // "Busy" with a capital is not taken as a known state and maps to PSTATE_ERR.
    EXPECT_STREQ(printerStateWord("Busy"), "PSTATE_ERR");
}

// The state depends on the printer status, its current job and the first queued job. A busy
// printer follows its own job: printing shows Pause and paused shows Start, while downloading
// leaves the title and clears both flags. A ready printer follows the first job only when that job
// has an id: pending, error, completed and canceled show Start with different flags. Offline and
// empty statuses leave the title and clear both flags.
TEST(JobButtons, StartPauseAndCancelFollowThePrinter) {
    using T = StartPauseTitle;
    // An empty optional expects that flag to stay as it was. Only the row where the printer's own
    // job reports completed while the first job prints uses it.
    const std::optional<bool> keep;
    const struct {
        const char *status, *jobId, *jobStatus, *firstId, *firstStatus;
        StartPauseState state;
    } rows[] = {
        {"busy", "J1", "printing", "J2", "pending", {T::Pause, true, true}},
        {"busy", "J1", "paused", "", "", {T::Start, true, true}},
        {"busy", "J1", "downloading", "", "", {T::Unchanged, false, false}},
        {"ready", "", "", "J2", "pending", {T::Start, true, false}},
        {"ready", "", "", "J2", "error", {T::Start, true, true}},
        {"ready", "", "", "J2", "completed", {T::Start, false, false}},
        {"ready", "", "", "J2", "canceled", {T::Start, false, false}},
        {"ready", "", "", "J2", "printing", {T::Unchanged, false, false}},
        {"ready", "", "completed", "J2", "printing", {T::Unchanged, keep, keep}},
        {"ready", "", "", "", "pending", {T::Unchanged, false, false}},
        {"offline", "J1", "printing", "J2", "pending", {T::Unchanged, false, false}},
        {"", "", "", "", "", {T::Unchanged, false, false}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(startPauseState(row.status, row.jobId, row.jobStatus, row.firstId, row.firstStatus), row.state)
            << row.status << " " << row.jobStatus << " " << row.firstStatus;
    }
}

// JobList entries that are not objects are dropped, members of the wrong type fall back to
// defaults, and a JobList that is not an array gives an empty optional.
TEST(JobList, JobsAreReadAndShown) {
    const Reply r = judgeReply(200, R"({"ErrorCode":200,"JobList":[{"JobID":"J1","ModelName":"sign.gx",
        "JobStatus":"paused","CreateTime":"t","EstimateTime":90,"EstimateLengthRight":1.5},7,
        {"JobID":3,"EstimateTime":"long"}]})");
    auto jobs = parseJobList(r.root());
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), 2u);
    EXPECT_EQ(jobStateKey((*jobs)[0].status), "JSTATE_PAUSED");
    // The estimate is shown in hours with two decimals: 90 / 60 = 1.50.
    EXPECT_EQ(jobHoursText((*jobs)[0].estimateTime), "1.50");
    EXPECT_EQ((*jobs)[1].jobId, "");
    EXPECT_FLOAT_EQ((*jobs)[1].estimateTime, 0.0f);
    EXPECT_FALSE(parseJobList(judgeReply(200, R"({"ErrorCode":200,"JobList":"x"})").root()));
    // Whether a job can be deleted depends on its state: a pending job can be deleted, a printing
    // one cannot.
    EXPECT_TRUE(jobCanBeDeleted("pending"));
    EXPECT_FALSE(jobCanBeDeleted("printing"));
}

// A service cannot fill the screen: lists are cut to what a screen takes, in order; and a
// reply's kind decides whether it changes the list at all.
TEST(CloudLists, LongListsAreCutAndOnlySuccessesAndRefusalsChangeThem) {
    // Builds a successful reply whose named list holds n copies of one element, with commas only
    // between entries.
    auto list = [](const char* member, std::size_t n, const std::string& element) {
        std::string body = std::string(R"({"ErrorCode":200,")") + member + R"(":[)";
        for (std::size_t i = 0; i < n; ++i) body += (i ? "," : "") + element;
        return judgeReply(200, body + "]}");
    };
    // Fifty printers over kMaxListedPrinters are cut down to exactly the limit.
    const auto printers = printerListOfReply(list("PrinterList", kMaxListedPrinters + 50, R"({"PrinterName":"P"})"));
    ASSERT_TRUE(printers);
    EXPECT_EQ(printers->size(), kMaxListedPrinters);
    const auto jobs = jobListOfReply(list("JobList", kMaxListedJobs + 1, R"({"JobID":"J"})"));
    ASSERT_TRUE(jobs);
    EXPECT_EQ(jobs->size(), kMaxListedJobs);
    std::string materials = R"({"ErrorCode":200,"PrinterList":[{"MaterialList":[)";
    // Names M0, M1 and so on, seven more than kMaxListedMaterials, so the material list has to be
    // cut as well.
    for (std::size_t i = 0; i < kMaxListedMaterials + 7; ++i) materials += (i ? ",\"M" : "\"M") + std::to_string(i) + "\"";
    const auto withMaterials = printerListOfReply(judgeReply(200, materials + "]}]}"));
    ASSERT_TRUE(withMaterials && withMaterials->size() == 1);
    ASSERT_EQ((*withMaterials)[0].materialList.size(), kMaxListedMaterials);
    // The last name kept is the one at index limit−1, so the cut keeps the first entries in order.
    EXPECT_EQ((*withMaterials)[0].materialList.back(), "M" + std::to_string(kMaxListedMaterials - 1));

    // A 200 reply carrying ErrorCode 401 replaces the printer list with an empty one and leaves
    // the jobs alone. A reply without lists, one with status -1, or one with a body that is not
    // JSON changes neither list.
    const struct {
        const char* label;
        long status;
        const char* body;
        bool printersChange, jobsChange;
    } kinds[] = {
        {"success", 200, R"({"ErrorCode":200,"PrinterList":[],"JobList":[]})", true, true},
        {"refusal", 200, R"({"ErrorCode":401,"Message":"server_user_err5"})", true, false},
        {"no list", 200, R"({"ErrorCode":200})", false, false},
        {"no answer", -1, "", false, false},
        {"unreadable", 200, "<html>", false, false},
    };
    for (const auto& k : kinds) {
        const Reply r = judgeReply(k.status, k.body);
        const auto p = printerListOfReply(r);
        EXPECT_EQ(p.has_value(), k.printersChange) << k.label;
        // Any printer list that changes here must be empty, since the success body sends none and
        // a refusal clears it.
        if (p) {
            EXPECT_TRUE(p->empty()) << k.label;
        }
        EXPECT_EQ(jobListOfReply(r).has_value(), k.jobsChange) << k.label;
    }
}

// Every word the cloud screens show for the service's states and refusals exists in all
// four word tables (read from the files, not through the program's loader).
TEST(CloudWords, EveryStateAndMessageKeyIsInEveryTable) {
    // Fixed keys of the cloud screens. The job-state keys and the refusal keys read from
    // cloud_service.cpp are added to them.
    std::set<std::string> keys = {"server_failed", "server_user_err6", "JOB_SEND_FAIL", "JOB_SEND_SUC",
                                  "ADDPRINTER_ERR", "printer_add_err1", "printer_add_err2", "msg_email_err",
                                  "msg_psw_err1", "LOCALJOB", "PSTATE_READY", "PSTATE_BUSY", "PSTATE_OFFLINE",
                                  "PSTATE_ERR", "START", "PAUSE", "server_save_failed"};
    for (const char* s : {"pending", "downloading", "printing", "paused", "completed", "canceled", "error"})
        keys.insert(jobStateKey(s));
    // The refusal keys the stand-in can send, read from its source.
    std::ifstream src(std::string(QV_SOURCE_DIR) + "/tools/cloud_service.cpp");
    std::stringstream text;
    text << src.rdbuf();
    const std::string source = text.str();
    // Captures the key in each pair written as {three digits, "key"} in the source text.
    const std::regex refusal(R"re(\{\d{3}, "([A-Za-z0-9_]+)"\})re");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), refusal); it != std::sregex_iterator(); ++it)
        keys.insert((*it)[1]);
    // If job_err_offline is absent, the regex matched nothing and the test would check only the
    // fixed keys.
    ASSERT_EQ(keys.count("job_err_offline"), 1u) << "the refusal keys were not found in the stand-in";
    keys.insert("server_bad_request");
    for (const char* file : {"EnglishWords", "ChineseWords", "JapaneseWords", "KoreaWords"}) {
        std::ifstream in(std::string(QV_SOURCE_DIR) + "/resources/fonts/" + file + ".plist");
        ASSERT_TRUE(in) << file;
        std::stringstream table;
        table << in.rdbuf();
        for (const auto& key : keys) {
            // A plain substring search for the <key> element; the plist itself is not parsed.
            EXPECT_NE(table.str().find("<key>" + key + "</key>"), std::string::npos) << key << " missing in " << file;
        }
    }
}

}  // namespace
