/*
 * Runs each download on a thread of its own and hands the outcome to the UI thread through the
 * scheduler. The downloader and its threads share one Shared block: the setters write its settings
 * under the mutex, and each task copies them when it is created. Each task thread collects the
 * body with onBody and polls the cancel flag with onProgress. It then posts a closure that reads
 * the handlers under the same mutex. The destructor clears the handlers and marks the block dead
 * before it cancels and joins the threads, so no closure delivers afterwards.
 */
#include "platform/network/downloader.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/base/scheduler.h"
#include "platform/network/curl_support.h"
#include "platform/network/service_settings.h"
#include "platform/scene/director.h"

namespace qv::network {

// What the task threads and the posted closures share with the downloader. `alive` is
// cleared by the destructor; closures that find it cleared deliver nothing.
struct Downloader::Shared {
    std::mutex mutex;
    bool alive = true;
    // Set only by the destructor; the progress hook aborts on it, and a thread that finds it set
    // delivers nothing.
    std::atomic<bool> cancelled{false};
    DataSuccess onSuccess;
    TaskError onError;
    std::string caFile;
    std::size_t maxData = kDefaultReplyLimit;
    int deadline = kDefaultDeadline;
    // Every task thread, kept so the destructor can join them all.
    std::vector<std::thread> threads;
};

namespace {

// One task's reply. limit is the task's copy of maxData, and tooLarge records that a chunk was
// refused for crossing it.
struct Body {
    std::vector<unsigned char> bytes;
    std::size_t limit = 0;
    bool tooLarge = false;
};

// Refuses a chunk that would take the total past the limit; the short count makes libcurl end the
// transfer. Example: limit 100, 90 held, 20 arrive, 110 > 100, so tooLarge is set and 0 returned.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    if (body->bytes.size() + size * count > body->limit) {
        body->tooLarge = true;
        return 0;
    }
    body->bytes.insert(body->bytes.end(), data, data + size * count);
    return size * count;
}

// user is the downloader's cancel flag; a nonzero return makes libcurl abort the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

}  // namespace

Downloader::Downloader() : _shared(std::make_shared<Shared>()) {
    detail::ensureCurl();
    _shared->caFile = caFileSetting();
    _shared->maxData = replyLimitSetting();
    _shared->deadline = deadlineSetting();
}

// The handlers are cleared and alive dropped under the mutex first. A closure that is already
// queued then finds the block dead even while the threads are still being joined.
Downloader::~Downloader() {
    {
        std::lock_guard<std::mutex> lock(_shared->mutex);
        _shared->alive = false;
        _shared->onSuccess = nullptr;
        _shared->onError = nullptr;
    }
    _shared->cancelled = true;
    // Each thread notices the cancel at its next progress call (well within a second).
    for (auto& thread : _shared->threads) thread.join();
}

void Downloader::setOnDataTaskSuccess(DataSuccess handler) {
    std::lock_guard<std::mutex> lock(_shared->mutex);
    _shared->onSuccess = std::move(handler);
}

void Downloader::setOnTaskError(TaskError handler) {
    std::lock_guard<std::mutex> lock(_shared->mutex);
    _shared->onError = std::move(handler);
}

void Downloader::setCAFile(const std::string& caFile) {
    std::lock_guard<std::mutex> lock(_shared->mutex);
    _shared->caFile = caFile;
}

void Downloader::setMaxDataSize(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(_shared->mutex);
    _shared->maxData = bytes;
}

void Downloader::setTimeoutForTransfer(int seconds) {
    std::lock_guard<std::mutex> lock(_shared->mutex);
    // A non-positive value becomes 1, because libcurl takes a timeout of 0 as no limit at all.
    _shared->deadline = seconds > 0 ? seconds : 1;
}

std::shared_ptr<const DownloadTask> Downloader::createDownloadDataTask(const std::string& url,
                                                                       const std::string& identifier) {
    auto task = std::make_shared<const DownloadTask>(DownloadTask{identifier, url});
    std::string caFile;
    std::size_t maxData = 0;
    int deadline = 0;
    {
        std::lock_guard<std::mutex> lock(_shared->mutex);
        caFile = _shared->caFile;
        maxData = _shared->maxData;
        deadline = _shared->deadline;
    }
    // The closures hold only a weak pointer, so a queued closure keeps no dead downloader's state
    // alive; once the block is freed, lock() fails and nothing is delivered.
    std::weak_ptr<Shared> weak = _shared;
    auto deliver = [weak, task](bool ok, std::vector<unsigned char> bytes, int code, int internal, std::string text) {
        Director::getInstance()->getScheduler()->performFunctionInCocosThread(
            [weak, task, ok, bytes = std::move(bytes), code, internal, text = std::move(text)]() mutable {
                auto shared = weak.lock();
                if (!shared) return;
                DataSuccess onSuccess;
                TaskError onError;
                {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    if (!shared->alive) return;
                    // The handlers are copied out and called with the mutex released, so a handler
                    // may call the setters without deadlocking.
                    onSuccess = shared->onSuccess;
                    onError = shared->onError;
                }
                if (ok && onSuccess) onSuccess(*task, bytes);
                if (!ok && onError) onError(*task, code, internal, text);
            });
    };
    // A raw pointer into Shared, valid for the thread's life because the destructor joins every
    // thread before _shared is released.
    auto* cancelled = &_shared->cancelled;
    std::thread thread([task, caFile, maxData, deadline, deliver, cancelled] {
        if (task->requestURL.empty()) {
            deliver(false, {}, kErrorInvalidParams, 0, "empty address");
            return;
        }
        Body body;
        body.limit = maxData;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, task->requestURL.c_str());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        // Fixed connect time of 30 s and 60 s without progress; only the deadline and the size
        // limit come from settings.
        detail::applyCommonOptions(easy, caFile, 30, 60, deadline, maxData);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        // Progress calls are turned on only so that onProgress can see the cancel flag.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, cancelled);
        const CURLcode result = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(easy);
        // A cancelled task reports nothing, not even the abort error libcurl returns for it.
        if (cancelled->load()) return;
        // Either onBody cut the reply off, or libcurl refused an announced size over the limit.
        if (body.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            deliver(false, {}, kErrorImplInternal, 0, "reply larger than " + std::to_string(maxData) + " bytes");
        } else if (result != CURLE_OK) {
            deliver(false, {}, kErrorImplInternal, static_cast<int>(result),
                    errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        } else if (status < 200 || status > 299) {
            deliver(false, {}, kErrorImplInternal, static_cast<int>(status), "HTTP status " + std::to_string(status));
        } else {
            deliver(true, std::move(body.bytes), kErrorNoError, 0, {});
        }
    });
    {
        // Stored only so that the destructor can join it.
        std::lock_guard<std::mutex> lock(_shared->mutex);
        _shared->threads.push_back(std::move(thread));
    }
    return task;
}

}  // namespace qv::network
