#pragma once
// The upload of a sliced print task to the selected cloud printer: the files it sends,
// the multipart request and how its reply is judged.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/network/http_request.h"
#include "print/cloud/cloud_reply.h"
#include "slicing/print_task.h"

namespace qv::cloud {

struct UploadJob {
    std::string registrationCode;
    // The task's sliced files as the slicing run named them: the zip is sent, the
    // package name names the job, the thumbnail goes along when it exists.
    TaskFiles files;
    float estimateTime = 0;   // minutes
    float filamentTotal = 0;  // metres over every extruder
};

// The multipart request, not yet sent: the header line, the address, POST, the "Cmd"
// field with the file size read now, the "ModelData" part and the "Thumb" part when the
// thumbnail exists. Null with a reason when the package cannot be read.
network::HttpRequest* buildUploadRequest(const UploadJob& job, std::string* error = nullptr);

// What the screen does with the reply.
struct UploadVerdict {
    bool sent = false;
    std::string jobId;         // the new job (sent only)
    std::string text;          // message box text; empty: none
    bool enableButtons = false;  // send, export and preview usable again
};
UploadVerdict judgeUpload(const Reply& reply, const char* errorBuffer);

// The bar's percentage for a progress report; none while the upload total is unknown.
std::optional<float> uploadPercent(int64_t uploadTotal, int64_t uploadDone);

}  // namespace qv::cloud
