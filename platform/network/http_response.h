#pragma once
// The outcome of one HttpRequest, handed to the request's reply handler on the UI thread.
//
// Response code: the HTTP status of the answer; kNoAnswer (-1) when the transfer got no
// HTTP answer at all (no connection, refused certificate, time-out, aborted). Success
// means an HTTP answer in the 200 range; the body bytes are whatever the peer sent, for
// any status. The error buffer holds the transport's error text when the transfer failed,
// or "HTTP status <code>" for an answer outside the 200 range.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/ref.h"
#include "platform/network/http_request.h"

namespace qv::network {

class HttpResponse : public Ref {
public:
    static constexpr long kNoAnswer = -1;

    explicit HttpResponse(HttpRequest* request);
    ~HttpResponse() override;

    HttpRequest* getHttpRequest() const { return _request; }
    bool isSucceed() const { return _succeed; }
    long getResponseCode() const { return _responseCode; }
    std::vector<char>* getResponseData() { return &_data; }
    std::vector<char>* getResponseHeader() { return &_header; }
    const char* getErrorBuffer() const { return _errorBuffer.c_str(); }
    std::string getResponseDataString() const { return std::string(_data.begin(), _data.end()); }

    // What the request's preparer made of the reply on the network thread; null without one.
    const std::shared_ptr<void>& getPrepared() const { return _prepared; }
    void setPrepared(std::shared_ptr<void> prepared) { _prepared = std::move(prepared); }

    void setSucceed(bool succeed) { _succeed = succeed; }
    void setResponseCode(long code) { _responseCode = code; }
    void setErrorBuffer(const std::string& text) { _errorBuffer = text; }

private:
    HttpRequest* _request;
    bool _succeed = false;
    long _responseCode = kNoAnswer;
    std::vector<char> _data;
    std::vector<char> _header;
    std::string _errorBuffer;
    std::shared_ptr<void> _prepared;
};

}  // namespace qv::network
