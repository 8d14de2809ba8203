/*
 * A response retains its request for its whole life; a null request is allowed.
 */
#include "platform/network/http_response.h"

namespace qv::network {

HttpResponse::HttpResponse(HttpRequest* request) : _request(request) {
    if (_request) _request->retain();
}

HttpResponse::~HttpResponse() {
    if (_request) _request->release();
}

}  // namespace qv::network
