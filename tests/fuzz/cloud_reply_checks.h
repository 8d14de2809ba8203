#pragma once
// What every reader of a cloud reply must make of any reply: lists within what a screen
// takes, every text that reaches the screen valid UTF-8, shortened names short. Shared by
// the fuzz targets of replies with HTTP 200 and with any other status.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/utf.h"
#include "print/cloud/cloud_reply.h"
#include "print/cloud/job_info.h"
#include "print/cloud/job_upload.h"
#include "print/cloud/printer_info.h"
#include "print/cloud/user_login.h"

namespace qv::fuzz {

inline void mustBeUtf8(const std::string& text) {
    std::u16string ignored;
    if (!qv::utf::decodeUtf8Strict(text, ignored)) std::abort();
}

inline void mustBeShort(const std::string& text) {
    mustBeUtf8(text);
    // 16 bytes, or 7 UTF-16 units (at most 21 bytes) and "...".
    if (text.size() > 24) std::abort();
}

// Judges the reply and hands it to every reader; returns the verdict.
inline qv::cloud::ReplyKind readCloudReply(long status, std::string_view body) {
    using namespace qv::cloud;
    const Reply reply = judgeReply(status, body);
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
    return reply.kind;
}

}  // namespace qv::fuzz
