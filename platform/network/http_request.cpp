/*
 * Fills a request's body with an owned byte copy and appends form parts, text fields or file
 * references, in call order.
 */
#include "platform/network/http_request.h"

namespace qv::network {

void HttpRequest::setRequestData(const char* data, std::size_t length) {
    // Null data or zero length clears any earlier body instead of copying.
    if (length == 0 || data == nullptr) {
        _data.clear();
        return;
    }
    _data.assign(data, data + length);
}

void HttpRequest::addFormContents(const std::string& name, const std::string& text) {
    _formParts.push_back(FormPart{name, text, {}, {}});
}

void HttpRequest::addFormFile(const std::string& name, const std::string& filePath, const std::string& contentType) {
    _formParts.push_back(FormPart{name, {}, filePath, contentType});
}

}  // namespace qv::network
