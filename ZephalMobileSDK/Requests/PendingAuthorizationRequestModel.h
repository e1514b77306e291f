/*
 * Holds one pending authorisation request read from the server: its id, request text, hash
 * algorithm name and document packages. Models are created by initWithDictionary and passed around
 * through shared_ptr.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "ZephalMobileSDK/Requests/DocumentPackageInfoModel.h"

namespace zephal {

// A pending authorisation request with its document package.
class PendingAuthorizationRequestModel {
public:
    // Never returns null; missing keys leave 0 or absent fields.
    static std::shared_ptr<PendingAuthorizationRequestModel> initWithDictionary(const platform::foundation::Value& dictionary);

    std::int64_t requestId() const { return requestId_; }
    void setRequestId(std::int64_t v) { requestId_ = v; }
    const std::optional<std::string>& request() const { return request_; }
    void setRequest(std::optional<std::string> v) { request_ = std::move(v); }
    const std::optional<std::string>& hashAlgorithm() const { return hashAlgorithm_; }
    void setHashAlgorithm(std::optional<std::string> v) { hashAlgorithm_ = std::move(v); }
    // Holds at most one package when filled by initWithDictionary, though setDocumentPackageList
    // accepts any number.
    const std::vector<std::shared_ptr<DocumentPackageInfoModel>>& documentPackageList() const { return documentPackageList_; }
    void setDocumentPackageList(std::vector<std::shared_ptr<DocumentPackageInfoModel>> v) { documentPackageList_ = std::move(v); }

private:
    // 0 both by default and when the reply lacks request_id.
    std::int64_t requestId_ = 0;
    std::optional<std::string> request_;
    std::optional<std::string> hashAlgorithm_;
    std::vector<std::shared_ptr<DocumentPackageInfoModel>> documentPackageList_;
};

}  // namespace zephal
