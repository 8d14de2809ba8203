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
//   So does one that outlives its deadline or whose reply grows past the reply limit: the
//   transfer is stopped there, nothing of the reply is kept, and the error buffer says
//   why. Both limits come from the settings (service_settings.h) when the client is made.
// - Only the method, the address and the tag are ever logged; bodies never are.

#include <atomic>
#include <cstddef>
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
    // transfer is given up.
    void setTimeoutForConnect(int seconds);
    int getTimeoutForConnect() const;
    void setTimeoutForRead(int seconds);
    int getTimeoutForRead() const;
    // Seconds a transfer may take as a whole (a request can ask for more of its own,
    // HttpRequest::setTimeoutForTransfer), and the most bytes of headers and body a reply
    // may bring. Apply to the requests sent afterwards.
    void setTimeoutForTransfer(int seconds);
    int getTimeoutForTransfer() const;
    void setMaxReplySize(std::size_t bytes);
    std::size_t getMaxReplySize() const;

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
