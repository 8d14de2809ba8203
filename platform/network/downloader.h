#pragma once
// Downloads whole resources into memory, each task on a thread of its own; the outcome
// reaches the UI thread through the director's scheduler: success with the bytes, or an
// error with a code, an internal code and a text.
//
// The handlers are read when a task ends, on the UI thread, so they may be set after the
// task was created (set them on the UI thread, or before the UI thread's next frame).
// Deleting a downloader with tasks in flight aborts them; nothing of its tasks is
// delivered afterwards, so a new downloader may replace a live one at any time.
//
// Errors: an answer outside the 200 range gives kErrorImplInternal with the HTTP status
// as internal code; a transfer without an answer gives kErrorImplInternal with libcurl's
// code and text (a download that outlives its deadline among them); a body over the
// reply limit gives kErrorImplInternal with internal code 0. The deadline and the limit
// come from the settings (service_settings.h) when the downloader is made.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::network {

struct DownloadTask {
    std::string identifier;
    std::string requestURL;
};

class Downloader {
public:
    static constexpr int kErrorNoError = 0;
    static constexpr int kErrorInvalidParams = -1;
    static constexpr int kErrorImplInternal = -3;

    using DataSuccess = std::function<void(const DownloadTask&, std::vector<unsigned char>&)>;
    using TaskError = std::function<void(const DownloadTask&, int errorCode, int errorCodeInternal,
                                         const std::string& errorText)>;

    Downloader();
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    void setOnDataTaskSuccess(DataSuccess handler);
    void setOnTaskError(TaskError handler);

    // CA file for https addresses; a new downloader takes the CA file setting.
    void setCAFile(const std::string& caFile);
    // The most bytes a download may bring, and the seconds it may take as a whole; for the
    // tasks created afterwards.
    void setMaxDataSize(std::size_t bytes);
    void setTimeoutForTransfer(int seconds);

    // Starts a download of the address into memory. An empty address fails the task with
    // kErrorInvalidParams (delivered like every other outcome).
    std::shared_ptr<const DownloadTask> createDownloadDataTask(const std::string& url,
                                                               const std::string& identifier = "");

private:
    struct Shared;
    std::shared_ptr<Shared> _shared;
};

}  // namespace qv::network
