#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Orvella_IOS/Services/Network/BaseAPIFetcher.h"
#include "Orvella_IOS/Services/Network/Encodable.h"
#include "Orvella_IOS/Services/Network/OrvellaAPIResponse.h"
#include "Orvella_IOS/Services/Network/Result.h"

namespace orvella {

// The common road of the account service's operations: the base URL followed by the operation's
// path word, a JSON POST without headers of its own through the client's pinned
// RouterNetworkService, the error-triple check of the account service, then the reply decoded as
// the operation's record.
class AccountServiceCall {
public:
    using DataCompletion = BaseAPIFetcher::Completion;

    // Sends the body; the completion receives the checked bytes, or at once (on this thread) the
    // failure ("Request", "07", "Request URL nil") when the URL cannot be made.
    static void post(const BaseAPIFetcher& client, const std::string& pathWord, const Encodable& body,
                     DataCompletion completion);

    // The checked bytes decoded as Reply: its record, or ("Response", "07", "We could not decode
    // the response."); a failure passes unchanged.
    template <class Reply>
    static Result<Reply, OrvellaAPIResponse> decode(const BaseAPIFetcher::DataResult& checked) {
        if (checked.isFailure()) return Result<Reply, OrvellaAPIResponse>::failure(checked.error());
        auto record = Reply::decode(checked.value());
        if (!record) return Result<Reply, OrvellaAPIResponse>::failure(BaseAPIFetcher::undecodableReply());
        return Result<Reply, OrvellaAPIResponse>::success(std::move(*record));
    }

    template <class Reply>
    static void post(const BaseAPIFetcher& client, const std::string& pathWord, const Encodable& body,
                     std::function<void(const Result<Reply, OrvellaAPIResponse>&)> completion) {
        post(client, pathWord, body, [completion = std::move(completion)](const BaseAPIFetcher::DataResult& checked) {
            if (completion) completion(decode<Reply>(checked));
        });
    }
};

}  // namespace orvella
