/*
 * Turns a job-list reply into JobInfo rows and derives the job panel's texts and button states
 * from plain strings. parseJobList reads each "JobList" object with the reply helpers stringOr and
 * numberOr. The state and hours texts each format one field of a row, and startPauseState and
 * jobCanBeDeleted set the buttons from the printer's and the first job's status.
 */
#include "print/cloud/job_info.h"

#include <cstdio>

#include "print/cloud/cloud_reply.h"
#include "shell/word_table.h"

namespace qv::cloud {

std::optional<std::vector<JobInfo>> parseJobList(const rapidjson::Value& root) {
    if (!root.IsObject()) return std::nullopt;
    auto list = root.FindMember("JobList");
    if (list == root.MemberEnd() || !list->value.IsArray()) return std::nullopt;
    std::vector<JobInfo> jobs;
    for (const auto& e : list->value.GetArray()) {
        // Entries that are not objects are dropped, so the result can be shorter than the array;
        // an empty array gives an empty list, not nullopt.
        if (!e.IsObject()) continue;
        JobInfo j;
        j.jobId = stringOr(e, "JobID");
        j.modelName = stringOr(e, "ModelName");
        j.status = stringOr(e, "JobStatus");
        j.createTime = stringOr(e, "CreateTime");
        j.estimateTime = numberOr(e, "EstimateTime");
        j.estimateLengthRight = numberOr(e, "EstimateLengthRight");
        j.estimateLengthLeft = numberOr(e, "EstimateLengthLeft");
        jobs.push_back(std::move(j));
    }
    return jobs;
}

std::string jobStateKey(const std::string& status) {
    std::string key = "JSTATE_";
    // Only ASCII a to z change, so "printing" gives "JSTATE_PRINTING" and other bytes pass through
    // as they are.
    for (char c : status) key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return key;
}

std::string jobStateText(const std::string& status) {
    std::string word = WordTable::lookupWord(jobStateKey(status).c_str());
    return word.empty() ? repairUtf8(status) : word;
}

std::string jobHoursText(float estimateMinutes) {
    char text[64];
    // Minutes become hours with two decimals: 90 gives "1.50" and 20 gives "0.33".
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(estimateMinutes) / 60.0);
    return text;
}

StartPauseState startPauseState(const std::string& printerStatus, const std::string& jobId,
                                const std::string& jobStatus, const std::string& firstJobId,
                                const std::string& firstJobStatus) {
    (void)jobId;
    using T = StartPauseTitle;
    // A busy printer follows its running job: printing offers pause, paused offers start, both
    // with the buttons enabled, and any other job status disables both.
    if (printerStatus == "busy") {
        if (jobStatus == "printing") return {T::Pause, true, true};
        if (jobStatus == "paused") return {T::Start, true, true};
        return {T::Unchanged, false, false};
    }
    if (printerStatus == "ready" && !firstJobId.empty()) {
        if (firstJobStatus == "pending") return {T::Start, true, false};
        // A cancelled or completed job is over: nothing is left to resume or cancel on an
        // idle printer, so neither button offers it.
        if (firstJobStatus == "canceled" || firstJobStatus == "completed") return {T::Start, false, false};
        if (firstJobStatus == "paused" || firstJobStatus == "error") return {T::Start, true, true};
        if (jobStatus.empty()) return {T::Unchanged, false, false};
        // An unlisted first-job status with a job status present leaves both buttons as they are.
        return {T::Unchanged, std::nullopt, std::nullopt};
    }
    return {T::Unchanged, false, false};
}

bool jobCanBeDeleted(const std::string& status) {
    return status != "downloading" && status != "printing" && status != "paused";
}

}  // namespace qv::cloud
