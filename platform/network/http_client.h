#pragma once
// The shared HTTP client: transfers run on one network thread of their own (many at once),
// replies and progress reach the UI thread as closures posted to the director's scheduler.
//
// - TLS peers are always verified (certificate and host name), against the CA file given
//   with setSSLVerification or, when none is given, the system's trust store. There is no
//   switch that turns verification off.
// - Cookies live in one process-wide in-memory store: they survive destroyInstance, so the
//   login cookie still goes with the requests of the next client. Nothing is written to
//   disk.
// - destroyInstance ends the shared client: transfers in flight are aborted, and no reply
//   or progress of a request sent before it is delivered afterwards, even when it was
//   already queued for the UI thread. The next getInstance makes a new client.
// - A transfer without an HTTP answer reports the response code HttpResponse::kNoAnswer.
// - Only the method, the address and the tag are ever logged; bodies never are.

#include <atomic>
#include <memory>
#include <string>

#include "platform/network/http_request.h"
#include "platform/network/http_response.h"

namespace qv::network {

class HttpClient {
public:
    // UI thread only, like every method below.
    static HttpClient* getInstance();
    static void destroyInstance();

    // Turns the cookie engine on for this client's transfers. The argument (a cookie file
    // name in other clients) is ignored: cookies are kept in memory for the process.
    void enableCookies(const char* cookieFile);

    // CA file (PEM) that peers are verified against; empty: the system trust store.
    void setSSLVerification(const std::string& caFile);
    const std::string& getSSLVerification() const;

    // Seconds to wait for a connection, and seconds without any byte moving before a
    // transfer is given up (a slow upload that keeps moving is never cut off).
    void setTimeoutForConnect(int seconds);
    int getTimeoutForConnect() const;
    void setTimeoutForRead(int seconds);
    int getTimeoutForRead() const;

    // Queues the request; the client holds a reference until the reply is delivered.
    void send(HttpRequest* request);
    // The same as send: every transfer runs at once on the network thread.
    void sendImmediate(HttpRequest* request) { send(request); }

    // Drops every cookie of the process (tests).
    static void clearCookies();

    ~HttpClient();

private:
    HttpClient();
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace qv::network
