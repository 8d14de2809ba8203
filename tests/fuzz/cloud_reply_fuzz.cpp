// Fuzz target: the replies of the cloud print service as the program reads them. The input
// is a reply's body (HTTP 200). It is judged once and read by every reader of a reply: the
// printer list with everything the screen derives from a printer, the job list, the login,
// automatic login and logout outcomes and the upload verdict.
//
// Whatever the body: lists stay within what a screen takes, every text that reaches the
// screen is valid UTF-8, and shortened names are short.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "platform/utf.h"
#include "print/cloud/cloud_reply.h"
#include "print/cloud/job_info.h"
#include "print/cloud/job_upload.h"
#include "print/cloud/printer_info.h"
#include "print/cloud/user_login.h"

namespace {

void mustBeUtf8(const std::string& text) {
    std::u16string ignored;
    if (!qv::utf::decodeUtf8Strict(text, ignored)) std::abort();
}

void mustBeShort(const std::string& text) {
    mustBeUtf8(text);
    // 16 bytes, or 7 UTF-16 units (at most 21 bytes) and "...".
    if (text.size() > 24) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    using namespace qv::cloud;
    const Reply reply = judgeReply(200, std::string_view(reinterpret_cast<const char*>(data), size));
    if (reply.message) mustBeUtf8(*reply.message);

    if (const auto printers = printerListOfReply(reply)) {
        if (printers->size() > kMaxListedPrinters) std::abort();
        for (const Printer& p : *printers) {
            for (const std::string* s : {&p.registrationCode, &p.name, &p.measure, &p.printerType, &p.status,
                                         &p.jobId, &p.jobStatus, &p.gcodeName, &p.firstJobId, &p.firstJobStatus})
                mustBeUtf8(*s);
            if (p.materialList.size() > kMaxListedMaterials) std::abort();
            for (const std::string& m : p.materialList) mustBeUtf8(m);
            if (p.volumeX < kMinBedAxis || p.volumeX > kMaxBedAxis || p.volumeY < kMinBedAxis ||
                p.volumeY > kMaxBedAxis || p.volumeZ < kMinBedAxis || p.volumeZ > kMaxBedAxis)
                std::abort();
            mustBeShort(shortenName(p.gcodeName));
            mustBeUtf8(progressText(p));
            mustBeUtf8(remainingTimeText(p));
            printerStateWord(p.status);
            startPauseState(p);
        }
        const PrinterChoice choice = choosePrinter(*printers, printers->empty() ? "" : printers->back().registrationCode);
        if (choice.index >= static_cast<int>(printers->size()) || (printers->empty() != (choice.index < 0)))
            std::abort();
    }
    if (const auto jobs = jobListOfReply(reply)) {
        if (jobs->size() > kMaxListedJobs) std::abort();
        for (const JobInfo& j : *jobs) {
            mustBeUtf8(j.jobId);
            mustBeShort(shortenName(j.modelName));
            mustBeUtf8(jobStateKey(j.status));
            mustBeUtf8(jobHoursText(j.estimateTime));
            jobCanBeDeleted(j.status);
        }
    }
    if (const auto login = loginOutcome(reply)) mustBeUtf8(login->text);
    if (const auto again = autoLoginOutcome(reply)) mustBeUtf8(again->text);
    mustBeUtf8(logoutOutcome(reply).text);
    const UploadVerdict verdict = judgeUpload(reply, "");
    mustBeUtf8(verdict.jobId);
    return 0;
}
