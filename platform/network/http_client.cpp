/*
 * Runs every HTTP transfer of a single shared client on one worker thread driving a libcurl multi
 * handle. send, on the UI thread, builds an easy handle wrapped in a Transfer and pushes it onto a
 * mutex-guarded queue, then wakes the worker. run moves queued transfers into the multi handle,
 * performs them, and passes each finished one to finish. finish turns the result into a Reply,
 * lets the request prepare it on the worker, and posts a closure that builds the HttpResponse on
 * the UI thread. A generation counter shared by all clients lets destroyInstance void closures
 * that were already posted.
 */
#include "platform/network/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/scheduler.h"
#include "platform/log.h"
#include "platform/network/curl_support.h"
#include "platform/network/service_settings.h"
#include "platform/scene/director.h"

namespace qv::network {

namespace {

// Set and cleared only on the UI thread; the posted closures read it there through isCurrent.
HttpClient* s_instance = nullptr;
// Bumped by every new client and by every destroyInstance: a closure posted for an older
// value belongs to a client that is gone and delivers nothing.
std::atomic<uint64_t> s_generation{0};

// Used only for the log line in start; UNKNOWN logs as "?".
const char* methodName(HttpRequest::Type type) {
    switch (type) {
        case HttpRequest::Type::GET: return "GET";
        case HttpRequest::Type::POST: return "POST";
        case HttpRequest::Type::PUT: return "PUT";
        case HttpRequest::Type::DELETE: return "DELETE";
        case HttpRequest::Type::UNKNOWN: break;
    }
    return "?";
}

void postToUiThread(std::function<void()> fn) {
    Director::getInstance()->getScheduler()->performFunctionInCocosThread(std::move(fn));
}

// Example: a client made when the counter is 0 gets generation 1. destroyInstance bumps the
// counter to 2, so a closure still carrying 1 delivers nothing, and neither does it once a new
// client takes 3.
bool isCurrent(uint64_t generation) { return s_instance != nullptr && s_generation.load() == generation; }

// values are dlTotal, dlNow, ulTotal, ulNow, in libcurl's argument order; posted and lastPost
// throttle postProgress.
struct Progress {
    int64_t values[4] = {0, 0, 0, 0};
    bool posted = false;
    std::chrono::steady_clock::time_point lastPost{};
};

}  // namespace

struct HttpClient::Impl {
    struct Transfer {
        HttpRequest* request = nullptr;  // one reference, held until the reply closure runs
        CURL* easy = nullptr;
        // Set only when the request has form parts.
        curl_mime* mime = nullptr;
        curl_slist* headers = nullptr;
        // body and header grow under one shared limit, maxReply; keepWithinLimit counts both.
        std::vector<char> body;
        std::vector<char> header;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        // Lets the static libcurl callbacks reach stopping and postProgress.
        Impl* owner = nullptr;
        Progress progress;
        std::size_t maxReply = 0;
        bool tooLarge = false;  // the reply passed maxReply and was cut off
    };

    // The counter value at construction; every posted closure carries a copy of it.
    uint64_t generation = 0;
    std::string caFile;
    int connectTimeout = 30;
    int readTimeout = 60;
    int transferTimeout = kDefaultDeadline;
    std::size_t maxReply = kDefaultReplyLimit;
    // Once enabled, it stays on for the client's life.
    bool cookiesEnabled = false;

    CURLM* multi = nullptr;
    std::thread worker;
    // Atomic because the UI thread sets it while the worker and onProgress read it.
    std::atomic<bool> stopping{false};
    std::mutex queueMutex;
    std::deque<Transfer*> queued;   // sent, not yet picked up by the worker
    std::vector<Transfer*> active;  // worker thread only

    void run();
    void start(Transfer* t);
    void finish(Transfer* t, CURLcode result);
    void postProgress(Transfer* t, bool final);
    static void cleanup(Transfer* t);
    static int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
    static size_t onBody(char* data, size_t size, size_t count, void* user);
    static size_t onHeader(char* data, size_t size, size_t count, void* user);
};

// Creates the client lazily on first use; UI thread only, since nothing guards s_instance.
HttpClient* HttpClient::getInstance() {
    if (!s_instance) s_instance = new HttpClient();
    return s_instance;
}

void HttpClient::destroyInstance() {
    if (!s_instance) return;
    // From here on closures already queued for the UI thread find a newer generation.
    s_generation.fetch_add(1);
    HttpClient* client = s_instance;
    // Cleared before the delete, so isCurrent is already false while the client is being torn
    // down.
    s_instance = nullptr;
    delete client;
}

HttpClient::HttpClient() : _impl(std::make_unique<Impl>()) {
    detail::ensureCurl();
    // fetch_add returns the old value, so +1 is the new one. Example: a counter at 4 becomes 5,
    // and this client's generation is 5.
    _impl->generation = s_generation.fetch_add(1) + 1;
    _impl->caFile = caFileSetting();
    _impl->transferTimeout = deadlineSetting();
    _impl->maxReply = replyLimitSetting();
    _impl->multi = curl_multi_init();
    // The worker holds a raw Impl; the destructor joins it before _impl is freed.
    _impl->worker = std::thread([impl = _impl.get()] { impl->run(); });
}

HttpClient::~HttpClient() {
    _impl->stopping = true;
    // Wakes the worker out of curl_multi_poll so it sees stopping without waiting up to a second.
    curl_multi_wakeup(_impl->multi);
    _impl->worker.join();
    // Transfers that never finished: their requests go back here, on the UI thread.
    for (Impl::Transfer* t : _impl->active) {
        // After the join only this thread touches active and queued. Handles are detached from the
        // multi before cleanup frees them.
        curl_multi_remove_handle(_impl->multi, t->easy);
        // Drops the reference taken in send; these transfers never reach finish, so no reply is
        // posted for them.
        t->request->release();
        Impl::cleanup(t);
    }
    for (Impl::Transfer* t : _impl->queued) {
        t->request->release();
        Impl::cleanup(t);
    }
    curl_multi_cleanup(_impl->multi);
}

void HttpClient::enableCookies(const char*) { _impl->cookiesEnabled = true; }

void HttpClient::setSSLVerification(const std::string& caFile) { _impl->caFile = caFile; }
const std::string& HttpClient::getSSLVerification() const { return _impl->caFile; }
void HttpClient::setTimeoutForConnect(int seconds) { _impl->connectTimeout = seconds; }
int HttpClient::getTimeoutForConnect() const { return _impl->connectTimeout; }
void HttpClient::setTimeoutForRead(int seconds) { _impl->readTimeout = seconds; }
int HttpClient::getTimeoutForRead() const { return _impl->readTimeout; }
// Clamped to at least 1, since a timeout of 0 means no limit to libcurl.
void HttpClient::setTimeoutForTransfer(int seconds) { _impl->transferTimeout = seconds > 0 ? seconds : 1; }
int HttpClient::getTimeoutForTransfer() const { return _impl->transferTimeout; }
void HttpClient::setMaxReplySize(std::size_t bytes) { _impl->maxReply = bytes; }
std::size_t HttpClient::getMaxReplySize() const { return _impl->maxReply; }

// A throwaway easy handle attached to the shared store. "ALL" erases every cookie it holds, for
// every client past and future.
void HttpClient::clearCookies() {
    detail::ensureCurl();
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_SHARE, detail::cookieShare());
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(easy);
}

void HttpClient::send(HttpRequest* request) {
    if (!request) return;
    request->retain();
    auto* t = new Impl::Transfer();
    t->request = request;
    t->owner = _impl.get();
    // Snapshot, so that setMaxReplySize affects only later sends; the callbacks use this copy.
    t->maxReply = _impl->maxReply;
    CURL* easy = curl_easy_init();
    t->easy = easy;
    // Lets run map a finished easy handle back to its Transfer through CURLINFO_PRIVATE.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t);
    curl_easy_setopt(easy, CURLOPT_URL, request->getUrl().c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
    // A positive timeout on the request replaces the client's. Example: request 300 and client 120
    // give 300; request 0 gives 120.
    const int deadline = request->getTimeoutForTransfer() > 0 ? request->getTimeoutForTransfer() : _impl->transferTimeout;
    detail::applyCommonOptions(easy, _impl->caFile, _impl->connectTimeout, _impl->readTimeout, deadline, t->maxReply);
    curl_easy_setopt(easy, CURLOPT_SHARE, detail::cookieShare());
    // An empty cookie file name starts the cookie engine without reading any file.
    if (_impl->cookiesEnabled) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
    // The progress hook also aborts transfers when the client ends, so it is always on;
    // progress is only reported when the request asks for it.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t);

    for (const auto& line : request->getHeaders()) t->headers = curl_slist_append(t->headers, line.c_str());
    // An empty "Expect:" removes the header libcurl would otherwise add to larger uploads.
    t->headers = curl_slist_append(t->headers, "Expect:");
    // libcurl keeps using the list during the transfer, so it lives in the Transfer until cleanup.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);

    const auto& parts = request->getFormParts();
    switch (request->getRequestType()) {
        case HttpRequest::Type::GET: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
        case HttpRequest::Type::DELETE: curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
        // PUT only renames the method and then shares POST's body setup; UNKNOWN is sent as a
        // POST.
        case HttpRequest::Type::PUT: curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT"); [[fallthrough]];
        case HttpRequest::Type::POST:
        case HttpRequest::Type::UNKNOWN:
            // With form parts the body is multipart, and the raw request data is ignored.
            if (!parts.empty()) {
                t->mime = curl_mime_init(easy);
                for (const auto& part : parts) {
                    curl_mimepart* p = curl_mime_addpart(t->mime);
                    curl_mime_name(p, part.name.c_str());
                    if (part.isFile()) {
                        curl_mime_filedata(p, part.filePath.c_str());
                        if (!part.contentType.empty()) curl_mime_type(p, part.contentType.c_str());
                    } else {
                        curl_mime_data(p, part.text.data(), part.text.size());
                    }
                }
                curl_easy_setopt(easy, CURLOPT_MIMEPOST, t->mime);
            } else {
                const auto& data = request->getRequestData();
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
                // COPYPOSTFIELDS makes libcurl copy the bytes, so the request's data may change
                // after send. An empty body is passed as "".
                curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, data.empty() ? "" : data.data());
            }
            break;
    }
    {
        std::lock_guard<std::mutex> lock(_impl->queueMutex);
        _impl->queued.push_back(t);
    }
    // Interrupts the worker's poll so the new transfer starts without waiting up to a second.
    curl_multi_wakeup(_impl->multi);
}

void HttpClient::Impl::run() {
    while (!stopping) {
        std::deque<Transfer*> fresh;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            // Swapping takes all queued transfers at once and keeps the lock short.
            fresh.swap(queued);
        }
        for (Transfer* t : fresh) start(t);
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        // Drains every completion message that this perform produced.
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            const CURLcode result = msg->data.result;
            // Removed from the multi before finish, because finish frees the easy handle.
            curl_multi_remove_handle(multi, msg->easy_handle);
            std::erase(active, t);
            finish(t, result);
        }
        // Skips the wait once stopping is set, so the destructor's join returns promptly.
        if (stopping) break;
        // Sleeps up to 1000 ms, or until socket activity or curl_multi_wakeup.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

// Logs only the method, the address and the tag, then hands the handle to the multi.
void HttpClient::Impl::start(Transfer* t) {
    qvLog("HttpClient: %s %s [%s]", methodName(t->request->getRequestType()), t->request->getUrl().c_str(),
          t->request->getTag().c_str());
    active.push_back(t);
    curl_multi_add_handle(multi, t->easy);
}

void HttpClient::Impl::finish(Transfer* t, CURLcode result) {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    // Status 0 means no HTTP answer. A libcurl error counts as unanswered even when a status line
    // came.
    const bool answered = result == CURLE_OK && status > 0;
    std::string error;
    // The reply passed the limit, through keepWithinLimit or libcurl's announced-size check.
    // Nothing of it is kept, and since the result is then not OK, the code becomes kNoAnswer.
    if (t->tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        error = "reply larger than " + std::to_string(t->maxReply) + " bytes";
        t->body.clear();
        t->header.clear();
    } else if (!answered) {
        error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(result);
    } else if (status < 200 || status > 299) {
        // An answered non-2xx keeps its status as the code but gets an error text.
        error = "HTTP status " + std::to_string(status);
    }
    // One last report with the final sizes, sent even if it matches the previous one.
    if (t->request->isProgressEnabled()) {
        curl_off_t ul = 0, dl = 0, ulTotal = 0, dlTotal = 0;
        curl_easy_getinfo(t->easy, CURLINFO_SIZE_UPLOAD_T, &ul);
        curl_easy_getinfo(t->easy, CURLINFO_SIZE_DOWNLOAD_T, &dl);
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &ulTotal);
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &dlTotal);
        // A total libcurl reports as unknown (negative) keeps the last total seen by onProgress.
        t->progress.values[0] = dlTotal > 0 ? dlTotal : t->progress.values[0];
        t->progress.values[1] = dl;
        t->progress.values[2] = ulTotal > 0 ? ulTotal : t->progress.values[2];
        t->progress.values[3] = ul;
        postProgress(t, true);
    }
    if (!answered) {
        qvLog("HttpClient: %s failed: %s", t->request->getTag().c_str(), error.c_str());
    }
    // Held in a shared_ptr so the posted closure stays copyable and moves the buffers only once.
    struct Reply {
        bool succeed;
        long code;
        std::vector<char> body, header;
        std::string error;
        std::shared_ptr<void> prepared;
    };
    auto reply = std::make_shared<Reply>(Reply{answered && status >= 200 && status <= 299,
                                               answered ? status : HttpResponse::kNoAnswer, std::move(t->body),
                                               std::move(t->header), std::move(error), nullptr});
    // Still on the network thread: whatever the request wants done with a reply before the
    // UI thread sees it (a large list read into records) is done here.
    if (const auto& prepare = t->request->getResponsePreparer()) reply->prepared = prepare(reply->code, reply->body);
    // The request goes back when the delivery is done with, also when the UI thread's queue
    // is dropped before it runs (a director reset, the program's end).
    std::shared_ptr<HttpRequest> held(t->request, [](HttpRequest* r) { r->release(); });
    // Copied because the Impl may be gone by the time the closure runs.
    const uint64_t gen = generation;
    // Frees the easy handle and the Transfer; only held, reply and gen are used afterwards.
    cleanup(t);
    postToUiThread([held = std::move(held), reply, gen] {
        HttpRequest* request = held.get();
        // No callback runs for an old generation, yet held still releases the request.
        if (isCurrent(gen) && request->getResponseCallback()) {
            auto* response = new HttpResponse(request);
            response->setSucceed(reply->succeed);
            response->setResponseCode(reply->code);
            *response->getResponseData() = std::move(reply->body);
            *response->getResponseHeader() = std::move(reply->header);
            response->setErrorBuffer(reply->error);
            response->setPrepared(std::move(reply->prepared));
            // The callback gets the current client and the response, which is released right after
            // it returns; a callback that keeps the response must retain it.
            request->getResponseCallback()(s_instance, response);
            response->release();
        }
    });
}

// Posts at most one progress report per 50 ms, except the final one. Example: calls at 0, 20 and
// 60 ms post at 0 and 60. The clock advances even when there is no callback.
void HttpClient::Impl::postProgress(Transfer* t, bool final) {
    const auto now = std::chrono::steady_clock::now();
    if (!final && t->progress.posted && now - t->progress.lastPost < std::chrono::milliseconds(50)) return;
    t->progress.posted = true;
    t->progress.lastPost = now;
    auto callback = t->request->getProgressCallback();
    if (!callback) return;
    // Copied by value, since the Transfer may be freed before the closure runs.
    const int64_t a = t->progress.values[0], b = t->progress.values[1], c = t->progress.values[2],
                  d = t->progress.values[3];
    const uint64_t gen = generation;
    postToUiThread([callback = std::move(callback), a, b, c, d, gen] {
        if (isCurrent(gen)) callback(a, b, c, d);
    });
}

// Frees the libcurl resources and the Transfer itself; the request reference is released by the
// caller.
void HttpClient::Impl::cleanup(Transfer* t) {
    if (t->easy) curl_easy_cleanup(t->easy);
    if (t->mime) curl_mime_free(t->mime);
    if (t->headers) curl_slist_free_all(t->headers);
    delete t;
}

// Called on the worker by libcurl; a return of 1 aborts the transfer.
int HttpClient::Impl::onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                                 curl_off_t ulNow) {
    auto* t = static_cast<Transfer*>(user);
    if (t->owner->stopping) return 1;  // the client ends: abort
    if (!t->request->isProgressEnabled()) return 0;
    const int64_t values[4] = {dlTotal, dlNow, ulTotal, ulNow};
    // Unchanged values are not posted, which keeps idle transfers from flooding the UI thread.
    if (std::memcmp(values, t->progress.values, sizeof values) == 0) return 0;
    std::memcpy(t->progress.values, values, sizeof values);
    t->owner->postProgress(t, false);
    return 0;
}

namespace {

// Appends to one of the reply's buffers while headers and body together stay within the
// limit; past it the transfer is stopped (a short count makes libcurl end it).
size_t keepWithinLimit(std::vector<char>& into, std::size_t other, std::size_t limit, bool& tooLarge,
                       const char* data, size_t bytes) {
    // Example: limit 1000, header 200, body 700 and a 150-byte chunk give 1050 > 1000, so tooLarge
    // is set and 0 returned.
    if (into.size() + other + bytes > limit) {
        tooLarge = true;
        return 0;
    }
    into.insert(into.end(), data, data + bytes);
    return bytes;
}

}  // namespace

size_t HttpClient::Impl::onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Passes the header size as other, so the limit covers headers and body together.
    return keepWithinLimit(t->body, t->header.size(), t->maxReply, t->tooLarge, data, size * count);
}

size_t HttpClient::Impl::onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // The mirror of onBody: the body size counts against the limit for header lines.
    return keepWithinLimit(t->header, t->body.size(), t->maxReply, t->tooLarge, data, size * count);
}

}  // namespace qv::network
