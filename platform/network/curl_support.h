#pragma once
// What the HTTP client and the downloader share about libcurl: one global initialisation,
// the process-wide cookie store and the safety options every transfer gets.

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace qv::network::detail {

// Initialises libcurl once for the process (thread-safe).
void ensureCurl();

// The process-wide in-memory cookie store (a curl share handle with its own locks).
CURLSH* cookieShare();

// Options of every transfer: http and https only (also after a redirect, which is not
// followed), peer certificate and host name verified against caFile (or the system's
// store when it is empty), no signals, no "Expect: 100-continue" round trip; given up
// when nothing moves for readTimeout seconds or the whole transfer takes longer than
// deadline seconds; a reply that announces a body over maxReply bytes is refused at once
// (the write callbacks stop one that only turns out larger).
void applyCommonOptions(CURL* easy, const std::string& caFile, int connectTimeout, int readTimeout, int deadline,
                        std::size_t maxReply);

}  // namespace qv::network::detail
