#include "platform/network/curl_support.h"

#include <mutex>

namespace qv::network::detail {

namespace {

std::mutex g_shareLocks[CURL_LOCK_DATA_LAST];

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { g_shareLocks[data].lock(); }
void unlockShare(CURL*, curl_lock_data data, void*) { g_shareLocks[data].unlock(); }

}  // namespace

void ensureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLSH* cookieShare() {
    // Lives until the process ends: cookies must outlive every client.
    static CURLSH* share = [] {
        ensureCurl();
        CURLSH* s = curl_share_init();
        curl_share_setopt(s, CURLSHOPT_LOCKFUNC, lockShare);
        curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, unlockShare);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return s;
    }();
    return share;
}

void applyCommonOptions(CURL* easy, const std::string& caFile, int connectTimeout, int readTimeout, int deadline,
                        std::size_t maxReply) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
    // A transfer is given up only when nothing moves for readTimeout seconds, so that a
    // large upload over a slow line is not cut off by a fixed total time.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(readTimeout));
    // ... and a peer that keeps a few bytes trickling still cannot hold it for ever.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(deadline));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxReply));
}

}  // namespace qv::network::detail
