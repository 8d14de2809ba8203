// Load on the stand-in cloud service over loopback HTTPS: 200 clients, each logged in
// with its own cookie, ask for the printer list every 5 s while 20 clients upload a 50 MB
// job each at the same time (about 20 s of polling). A second run lets the 200 clients
// poll back to back for 5 s, without uploads, to show the service's capacity. Each run is
// bounded; it reports the requests per second, the failed requests, the jobs lost and the
// peak memory of the process (service and clients together, as they share the process).

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"
#include "tools/cloud_service.h"

namespace {

// Pollers fill the first kPollers places of the client list, and uploaders come after them.
constexpr int kPollers = 200;
// 50 << 20 is 52,428,800 bytes. writeUpload makes the package inside 200 bytes shorter, which
// leaves that much for the zip's own records.
constexpr std::size_t kUploadBytes = 50u << 20;

// One simulated client with its own curl handle and reply buffer. loggedIn gates everything after
// the login. busy is true while the handle sits in the multi handle. nextAt is the elapsed second
// at which the client may send its next request. mime exists only while an upload runs.
struct Client {
    CURL* easy = nullptr;
    std::string reply;
    curl_mime* mime = nullptr;
    bool uploader = false;
    bool loggedIn = false;
    bool uploaded = false;
    bool busy = false;
    double nextAt = 0;
};

// The curl write callback appends each chunk to the client's reply. It returns the full chunk
// size, because any other count makes curl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// A zip of one stored package entry, kUploadBytes in all.
bool writeUpload(const std::string& path) {
    std::string package(kUploadBytes - 200, '\0');
    // The fixed seed makes every run upload the same bytes, all in '0' to 'o' (48 plus 0 to 63).
    std::mt19937 random(7);
    for (auto& c : package) c = static_cast<char>('0' + random() % 64);
    const std::string magic = "xgcode 1.0\n";
    std::fill(package.begin(), package.begin() + 58, '\0');
    package.replace(0, magic.size(), magic);
    for (int at : {16, 20, 24}) package[static_cast<std::size_t>(at)] = 58;
    zipFile zip = zipOpen64(path.c_str(), 0);
    if (!zip) return false;
    zip_fileinfo info{};
    // Method 0 stores the entry uncompressed at level 0, so the file size follows the package
    // size. The final 1 asks for zip64 records.
    zipOpenNewFileInZip64(zip, "B.gx", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1);
    zipWriteInFileInZip(zip, package.data(), static_cast<unsigned>(package.size()));
    zipCloseFileInZip(zip);
    return zipClose(zip, nullptr) == ZIP_OK;
}

// Arguments: poll interval in milliseconds, polling time in seconds, uploads.
void BM_CloudServiceLoad(benchmark::State& state) {
    // With Args({0, 5, 0}) the interval is 0 seconds, and polls then go back to back.
    const double kPollSeconds = static_cast<double>(state.range(0)) / 1000.0;
    const double kRunSeconds = static_cast<double>(state.range(1));
    const int kUploaders = static_cast<int>(state.range(2));
    qv::testkit::TempDir dir;
    std::string error;
    if (!qv::tools::generateLoopbackCertificate(dir.path(), &error)) {
        state.SkipWithError(("certificate: " + error).c_str());
        return;
    }
    const std::string upload = dir.file("job.gzip");
    if (!writeUpload(upload)) {
        state.SkipWithError("cannot write the upload");
        return;
    }
    const auto uploadSize = std::filesystem::file_size(upload);
    qv::tools::CloudServiceConfig config;
    config.certFile = dir.file("cert.pem");
    config.keyFile = dir.file("key.pem");
    config.spoolDir = dir.path();
    qv::tools::CloudService service(config);
    if (!service.start()) {
        state.SkipWithError("cannot start the service");
        return;
    }
    const std::string base = service.address();
    const std::string loginBody = R"({"UserID":"ann@shop.test","Password":"secret12"})";
    const std::string pollBody = R"({"Cmd":"GetPrinterList","Parameters":{}})";
    const std::string cmd = R"({"Cmd":"CreateJob","Parameters":{"RegistrationCode":"QV0001","GcodeName":"load.gx",)"
                            R"("EstimateTime":30.0,"EstimateLengthRight":2.5,"EstimateLengthLeft":0,)"
                            R"("Compressed":true,"FileSize":)" + std::to_string(uploadSize) + "}}";
    // The count is taken before the run, so jobs_lost counts only this run's jobs. For example, 20
    // uploaders and 18 new jobs give 2.
    const int jobsBefore = service.jobCount();

    for (auto _ : state) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        CURLM* multi = curl_multi_init();
        std::vector<Client> clients(kPollers + kUploaders);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            c.uploader = i >= static_cast<std::size_t>(kPollers);
            // The polls are spread over the first interval.
            c.nextAt = c.uploader ? 0.0 : kPollSeconds * static_cast<double>(i) / kPollers;
            c.easy = curl_easy_init();
            curl_easy_setopt(c.easy, CURLOPT_CAINFO, config.certFile.c_str());
            // An empty COOKIEFILE turns on curl's cookie engine for the handle. The session cookie
            // from the login reply then goes out with the client's later requests.
            curl_easy_setopt(c.easy, CURLOPT_COOKIEFILE, "");
            curl_easy_setopt(c.easy, CURLOPT_WRITEFUNCTION, collect);
            curl_easy_setopt(c.easy, CURLOPT_WRITEDATA, &c.reply);
            // CURLOPT_PRIVATE keeps a pointer to the Client, which lets a finished transfer find
            // its client. The vector is sized once, so these pointers stay valid.
            curl_easy_setopt(c.easy, CURLOPT_PRIVATE, &c);
            curl_easy_setopt(c.easy, CURLOPT_NOSIGNAL, 1L);
        }
        int requests = 0, failed = 0, uploads = 0;
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        int running = 0;
        // Each pass starts every due request, drives the transfers and handles the finished ones.
        // It stops once nothing is running and no client wants another request.
        while (true) {
            const double t = elapsed();
            bool pending = running > 0;
            for (Client& c : clients) {
                // An uploader wants to send until its single upload has finished. A poller wants
                // to send until kRunSeconds has passed; polls already in flight still complete
                // after that, but no new ones start.
                const bool wants = c.uploader ? !c.uploaded : t < kRunSeconds;
                if (wants) pending = true;
                if (c.busy || !wants || t < c.nextAt) continue;
                c.reply.clear();
                if (!c.loggedIn) {
                    curl_easy_setopt(c.easy, CURLOPT_URL, (base + "/user/login").c_str());
                    // COPYPOSTFIELDS copies the body, so the string only has to last for this
                    // call.
                    curl_easy_setopt(c.easy, CURLOPT_COPYPOSTFIELDS, loginBody.c_str());
                } else if (c.uploader) {
                    // The form is built for each upload: the command JSON plus the file, which
                    // curl streams from disk. It is freed when the transfer completes.
                    c.mime = curl_mime_init(c.easy);
                    curl_mimepart* p = curl_mime_addpart(c.mime);
                    curl_mime_name(p, "Cmd");
                    curl_mime_data(p, cmd.data(), cmd.size());
                    p = curl_mime_addpart(c.mime);
                    curl_mime_name(p, "ModelData");
                    curl_mime_filedata(p, upload.c_str());
                    curl_mime_type(p, "application/octet-stream");
                    curl_easy_setopt(c.easy, CURLOPT_URL, (base + "/job/create4gcode").c_str());
                    curl_easy_setopt(c.easy, CURLOPT_MIMEPOST, c.mime);
                } else {
                    curl_easy_setopt(c.easy, CURLOPT_URL, (base + "/user/printer").c_str());
                    curl_easy_setopt(c.easy, CURLOPT_COPYPOSTFIELDS, pollBody.c_str());
                }
                c.busy = true;
                curl_multi_add_handle(multi, c.easy);
            }
            if (!pending) break;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Client* c = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &c);
                long status = 0;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
                // A request counts as ok only if the transfer succeeded, the status was HTTP 200,
                // and the body contains "ErrorCode":200.
                const bool ok = msg->data.result == CURLE_OK && status == 200 &&
                                c->reply.find("\"ErrorCode\":200") != std::string::npos;
                curl_multi_remove_handle(multi, msg->easy_handle);
                ++requests;
                if (!ok) ++failed;
                c->busy = false;
                if (!c->loggedIn) {
                    // A refused login leaves loggedIn false, so the client's next request is
                    // another login attempt.
                    c->loggedIn = ok;
                } else if (c->uploader) {
                    // An upload is marked done even when it failed, so it is never retried. Only
                    // successful uploads count towards uploads_ok.
                    c->uploaded = true;
                    if (ok) ++uploads;
                    curl_mime_free(c->mime);
                    c->mime = nullptr;
                } else {
                    // The next poll is due one interval after the previous due time, not after the
                    // reply. A poll due at 2.5 s is next due at 7.5 s, however long its reply
                    // took. At interval 0, the max with elapsed() makes the next poll due at once.
                    c->nextAt = std::max(c->nextAt + kPollSeconds, kPollSeconds > 0 ? 0.0 : elapsed());
                }
                if (!ok && !c->loggedIn) c->nextAt = elapsed() + 1.0;  // a refused login waits a moment
            }
            // The pass waits up to 20 ms for socket activity, so an idle pass does not spin. This
            // also bounds how late a due request can start.
            curl_multi_poll(multi, nullptr, 0, 20, nullptr);
        }
        const double seconds = elapsed();
        for (Client& c : clients) curl_easy_cleanup(c.easy);
        curl_multi_cleanup(multi);

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["requests"] = requests;
        // The rate covers the whole run, including logins and the polls that finish after the
        // deadline.
        state.counters["requests_per_s"] = requests / seconds;
        state.counters["failed"] = failed;
        state.counters["uploads_ok"] = uploads;
        state.counters["jobs_lost"] = kUploaders - (service.jobCount() - jobsBefore);
        // On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
        state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        state.counters["seconds"] = seconds;
    }
    service.stop();
}

// A single iteration per row, since each run is one bounded schedule and its counters are set
// once.
BENCHMARK(BM_CloudServiceLoad)
    ->Args({5000, 20, 20})
    ->Args({0, 5, 0})
    ->ArgNames({"poll_ms", "run_s", "uploads"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
