#pragma once
// The jobs of one cloud printer, and the state of the start/pause and cancel buttons as a
// pure function of the current printer.

#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "print/cloud/printer_info.h"

namespace qv::cloud {

// The most jobs taken from one list: one printer's queue with its last finished jobs is
// far shorter, and every job is a row of the job panel.
inline constexpr std::size_t kMaxListedJobs = 500;

struct s_job_info {
    std::string jobId;
    std::string modelName;
    std::string status;
    std::string createTime;
    float estimateTime = 0;
    float estimateLengthRight = 0;
    float estimateLengthLeft = 0;
};
using JobInfo = s_job_info;

// The jobs of a success reply; none when "JobList" is missing or not an array.
// Elements that are not objects are skipped; at most kMaxListedJobs are taken.
std::optional<std::vector<JobInfo>> parseJobList(const rapidjson::Value& root);
// The jobs of a judged reply when it is a success with a list; nothing otherwise.
std::optional<std::vector<JobInfo>> jobListOfReply(const Reply& reply);

// "JSTATE_" + the status in upper case.
std::string jobStateKey(const std::string& status);
// The state column: the status word, or the status as sent when the word table has
// none (a status the service adds later still shows something).
std::string jobStateText(const std::string& status);
// The time column: estimate minutes as hours, "%.2f".
std::string jobHoursText(float estimateMinutes);

// Titles and names of the start/pause button: "start" with the word "START", "pause"
// with "PAUSE".
enum class StartPauseTitle { Unchanged, Start, Pause };
struct StartPauseState {
    StartPauseTitle title = StartPauseTitle::Unchanged;
    std::optional<bool> startPauseEnabled;  // nullopt: left as it is
    std::optional<bool> cancelEnabled;
    bool operator==(const StartPauseState&) const = default;
};
StartPauseState startPauseState(const std::string& printerStatus, const std::string& jobId,
                                const std::string& jobStatus, const std::string& firstJobId,
                                const std::string& firstJobStatus);
inline StartPauseState startPauseState(const Printer& p) {
    return startPauseState(p.status, p.jobId, p.jobStatus, p.firstJobId, p.firstJobStatus);
}

// What the first row of the job list offers when selected: deleting is refused for a job
// the printer is working on.
bool jobCanBeDeleted(const std::string& status);

}  // namespace qv::cloud
