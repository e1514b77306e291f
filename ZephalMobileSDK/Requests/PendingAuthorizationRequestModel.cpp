/*
 * Builds a PendingAuthorizationRequestModel from one server dictionary. It reads the id and two
 * texts, plus the nested document package when one is present.
 */
#include "ZephalMobileSDK/Requests/PendingAuthorizationRequestModel.h"

#include "ZephalMobileSDK/CommonFiles/ModelReading.h"

namespace zephal {

std::shared_ptr<PendingAuthorizationRequestModel> PendingAuthorizationRequestModel::initWithDictionary(
    const platform::foundation::Value& dictionary) {
    using namespace model_reading;
    auto model = std::make_shared<PendingAuthorizationRequestModel>();
    // Falls back to 0 when request_id is missing.
    model->requestId_ = integer(dictionary, "request_id", 0);
    model->request_ = text(dictionary, "request");
    model->hashAlgorithm_ = text(dictionary, "hash_algorithm");
    // The package list ends up with at most one entry, built by DocumentPackageInfoModel from the
    // nested dictionary.
    if (isKeyValuePairExist(dictionary, "document_package")) {
        const auto& package = dictionary.get("document_package");
        // Only an object with at least one member makes a package.
        if (package.isDictionary() && package.size() > 0)
            model->documentPackageList_.push_back(DocumentPackageInfoModel::initWithDictionary(package));
    }
    return model;
}

}  // namespace zephal
