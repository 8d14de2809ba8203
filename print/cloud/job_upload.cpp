#include "print/cloud/job_upload.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/network/service_settings.h"
#include "print/cloud/cloud_request.h"
#include "shell/word_table.h"

namespace qv::cloud {

network::HttpRequest* buildUploadRequest(const UploadJob& job, std::string* error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(job.files.zipPath, ec);
    if (ec) {
        if (error) *error = "the package " + job.files.zipPath + " cannot be read: " + ec.message();
        return nullptr;
    }
    auto* request = new network::HttpRequest();
    request->setHeaders({"Content-type:multipart/form-data;charset=UTF-8"});
    request->setUrl(serviceUrl(kUploadPath));
    request->setRequestType(network::HttpRequest::Type::POST);
    request->addFormContents("Cmd", createJobBody(job.registrationCode, job.files.packageName, job.estimateTime,
                                                  job.filamentTotal, static_cast<long long>(size)));
    request->addFormFile("ModelData", job.files.zipPath, "application/octet-stream");
    if (std::filesystem::is_regular_file(job.files.thumbnailPath, ec)) {
        request->addFormFile("Thumb", job.files.thumbnailPath, "Image/bmp");
    }
    request->setTag("create4gcode");
    // A package of tens of megabytes may take long over a slow line; it gets a deadline of
    // its own instead of the one of the short requests.
    request->setTimeoutForTransfer(network::uploadDeadlineSetting());
    return request;
}

UploadVerdict judgeUpload(const Reply& reply, const char* errorBuffer) {
    UploadVerdict v;
    switch (reply.kind) {
        case ReplyKind::Transport: {
            // A service that answered with its own fault and reason is not "out of reach":
            // the person reads its sentence, in their language, and nothing of the transfer
            // (its status code and the client's untranslated "HTTP status" text) after it.
            const std::string reason = messageWord(reply);
            if (!reason.empty()) {
                v.text = reason;
            } else {
                char code[32];
                std::snprintf(code, sizeof(code), "\nerror:%ld\n", reply.status);
                v.text = WordTable::lookupWord("server_failed") + code + (errorBuffer ? errorBuffer : "");
            }
            v.enableButtons = true;
            break;
        }
        case ReplyKind::Unreadable:
        case ReplyKind::NoErrorCode:
            // The service took the request but said nothing usable: the job may or may not
            // exist, so the user is told and may send again.
            v.text = WordTable::lookupWord("server_failed");
            v.enableButtons = true;
            break;
        case ReplyKind::Success:
            v.sent = true;
            v.jobId = stringOr(reply.root(), "JobID");
            break;
        case ReplyKind::Refused:
            // The service's own reason when it gave one it has a word for; never a guess
            // at what the person should have done.
            v.text = messageWord(reply);
            if (v.text.empty()) v.text = WordTable::lookupWord("JOB_SEND_REFUSED");
            break;
    }
    return v;
}

std::optional<float> uploadPercent(int64_t uploadTotal, int64_t uploadDone) {
    if (uploadTotal <= 0) return std::nullopt;
    const double done = std::clamp<double>(static_cast<double>(uploadDone), 0.0, static_cast<double>(uploadTotal));
    return static_cast<float>(done / static_cast<double>(uploadTotal) * 100.0);
}

}  // namespace qv::cloud
