#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace services::common {

// The fields of "a=1&b=2&c" (a query, or a form-encoded body): each one's name and the text after
// its first '=' ("" without one), both percent-decoded with '+' as a space, in order. Empty
// pieces are left out; an escape that is not one stays as it is.
void forEachFormField(std::string_view text, const std::function<void(std::string name, std::string value)>& take);

// One HTTP request as the routes see it, whole and already read (the body within the server's
// limit).
struct HttpCall {
    std::string method;
    std::string path;    // percent-decoded (the server also collapses every run of slashes to one)
    std::string target;  // as sent: not decoded, with the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::multimap<std::string, std::string> params;  // the query, decoded
    std::string body;
    std::vector<std::string> captures;  // the groups of the route pattern that matched
    bool reusedConnection = false;      // an earlier request came on the same connection
    int remotePort = 0;                 // the client's port: the same for every request of a connection

    // Sets `path` and `params` from `target`: the path percent-decoded; each query parameter's
    // name, and the text after its first '=' ("" without one), decoded with '+' as a space.
    // Parameters without a name are left out; an escape that is not one stays as it is.
    void takeApartTarget();
    // The first field of that name, compared without regard to case.
    std::optional<std::string> header(const std::string& name) const;
    // The first value of the query parameter, "" when absent.
    std::string param(const std::string& name) const;
};

}  // namespace services::common
