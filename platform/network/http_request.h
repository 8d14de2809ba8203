#pragma once
// One HTTP request for HttpClient: address, method, body or form parts, headers, the
// reply handler and an optional progress handler. Reference-counted: the sender creates
// it, hands it to HttpClient::send (which retains it until the reply has been delivered)
// and releases its own reference.
//
// A request carries either a body (setRequestData) or form parts (addFormContents,
// addFormFile); with form parts it is sent as multipart/form-data and the body is unused.
// The body is never written to any log: the login request carries a password.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ref.h"

namespace qv::network {

class HttpClient;
class HttpResponse;

class HttpRequest : public Ref {
public:
    enum class Type { GET, POST, PUT, DELETE, UNKNOWN };

    // Called on the UI thread with the client and the response.
    using ResponseCallback = std::function<void(HttpClient*, HttpResponse*)>;
    // (download total, download done, upload total, upload done) in bytes; totals are 0
    // while unknown. Called on the UI thread.
    using ProgressCallback = std::function<void(int64_t, int64_t, int64_t, int64_t)>;

    // Runs on the client's network thread once the transfer has ended, with the response
    // code and the body the reply handler will see; what it returns reaches the handler as
    // HttpResponse::getPrepared. For work on a reply that would hold up the UI thread.
    using ResponsePreparer = std::function<std::shared_ptr<void>(long responseCode, const std::vector<char>& body)>;

    struct FormPart {
        std::string name;
        std::string text;         // text field: its value
        std::string filePath;     // file part: the file sent (empty for a text field)
        std::string contentType;  // file part: its content type
        bool isFile() const { return !filePath.empty(); }
    };

    HttpRequest() = default;

    void setRequestType(Type type) { _type = type; }
    Type getRequestType() const { return _type; }

    void setUrl(const std::string& url) { _url = url; }
    const std::string& getUrl() const { return _url; }

    // Copies `length` bytes; a length of 0 (an empty body, as logout sends) is valid and
    // `data` may then be null.
    void setRequestData(const char* data, std::size_t length);
    const std::vector<char>& getRequestData() const { return _data; }

    void setTag(const std::string& tag) { _tag = tag; }
    const std::string& getTag() const { return _tag; }

    // Whole header lines ("Name: value" or "Name:value").
    void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
    const std::vector<std::string>& getHeaders() const { return _headers; }

    void setResponseCallback(ResponseCallback callback) { _responseCallback = std::move(callback); }
    const ResponseCallback& getResponseCallback() const { return _responseCallback; }

    void addFormContents(const std::string& name, const std::string& text);
    void addFormFile(const std::string& name, const std::string& filePath, const std::string& contentType);
    const std::vector<FormPart>& getFormParts() const { return _formParts; }

    void setResponsePreparer(ResponsePreparer preparer) { _preparer = std::move(preparer); }
    const ResponsePreparer& getResponsePreparer() const { return _preparer; }

    // Seconds this transfer may take as a whole; 0 (the default): the client's.
    void setTimeoutForTransfer(int seconds) { _transferTimeout = seconds; }
    int getTimeoutForTransfer() const { return _transferTimeout; }

    void setEnableProgress(bool enable) { _progressEnabled = enable; }
    bool isProgressEnabled() const { return _progressEnabled; }
    void setProgressCallback(ProgressCallback callback) { _progressCallback = std::move(callback); }
    const ProgressCallback& getProgressCallback() const { return _progressCallback; }

private:
    Type _type = Type::UNKNOWN;
    std::string _url;
    std::vector<char> _data;
    std::string _tag;
    std::vector<std::string> _headers;
    ResponseCallback _responseCallback;
    std::vector<FormPart> _formParts;
    bool _progressEnabled = false;
    ProgressCallback _progressCallback;
    ResponsePreparer _preparer;
    int _transferTimeout = 0;
};

}  // namespace qv::network
