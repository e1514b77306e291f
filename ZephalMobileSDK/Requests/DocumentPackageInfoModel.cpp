/*
 * Turns one document-package dictionary from the server into a DocumentPackageInfoModel. Each
 * field is read through the model_reading helpers, and the two timestamps are parsed with
 * convertStringToDate. Missing keys leave the defaults: a 0 id, a false unread flag, and absent
 * texts and dates.
 */
#include "ZephalMobileSDK/Requests/DocumentPackageInfoModel.h"

#include "platform/foundation/DateFormatter.h"
#include "ZephalMobileSDK/CommonFiles/ModelReading.h"

namespace zephal {

using platform::foundation::Value;

std::optional<DocumentPackageInfoModel::Date> DocumentPackageInfoModel::convertStringToDate(const std::string& text) const {
    platform::foundation::DateFormatter withZone("yyyy-MM-dd'T'HH:mm:ss.SSSZZZZ", "UTC");
    // The first pattern needs milliseconds and a zone; text without them falls through to the
    // plain pattern, and text matching neither yields nullopt.
    if (auto date = withZone.dateFromString(text)) return date;
    platform::foundation::DateFormatter plain("yyyy-MM-dd'T'HH:mm:ss", "UTC");
    return plain.dateFromString(text);
}

std::shared_ptr<DocumentPackageInfoModel> DocumentPackageInfoModel::initWithDictionary(const Value& dictionary) {
    using namespace model_reading;
    auto model = std::make_shared<DocumentPackageInfoModel>();
    // Only an array adds signers, and any other value under the key leaves the list empty. Each
    // element becomes one NextSignerListModel, in array order.
    if (isKeyValuePairExist(dictionary, "next_signer_email")) {
        const auto& signers = dictionary.get("next_signer_email");
        if (signers.isArray())
            for (const auto& element : signers.array())
                model->nextSignersList_.push_back(NextSignerListModel::initWithDictionary(element));
    }
    model->packageId_ = integer(dictionary, "package_id", 0);
    model->packageName_ = text(dictionary, "package_name");
    model->packageOwner_ = text(dictionary, "package_owner");
    model->ownerName_ = text(dictionary, "owner_name");
    model->packageStatus_ = text(dictionary, "package_status");
    model->folderType_ = text(dictionary, "folder");
    model->unread_ = boolean(dictionary, "unread", false);
    model->nextSigner_ = text(dictionary, "next_signer");
    // A date text that neither pattern reads leaves the field absent, the same as a missing key.
    if (auto uploaded = text(dictionary, "uploaded_on")) model->uploadedOn_ = model->convertStringToDate(*uploaded);
    if (auto modified = text(dictionary, "modified_on")) model->modifiedOn_ = model->convertStringToDate(*modified);
    return model;
}

}  // namespace zephal
