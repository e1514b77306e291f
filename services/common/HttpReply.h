#pragma once

#include <string>
#include <utility>
#include <vector>

namespace services::common {

// The answer to one HttpCall.
struct HttpReply {
    int status = 200;
    std::string body;
    std::string contentType;  // with an empty body and type the reply carries no body
    std::vector<std::pair<std::string, std::string>> headers;
    // Close the connection without any answer.
    bool dropConnection = false;

    static HttpReply withStatus(int status) {
        HttpReply r;
        r.status = status;
        return r;
    }
    // `status` with a JSON body, already serialised.
    static HttpReply withJson(int status, std::string body) {
        HttpReply r;
        r.status = status;
        r.body = std::move(body);
        r.contentType = "application/json";
        return r;
    }
    static HttpReply drop() {
        HttpReply r;
        r.status = 500;
        r.dropConnection = true;
        return r;
    }
};

}  // namespace services::common
