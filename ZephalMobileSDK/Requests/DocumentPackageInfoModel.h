/*
 * Holds one document package as read from a server dictionary: an id, several optional texts, an
 * unread flag, two optional dates and the list of next signers. Objects come from
 * initWithDictionary and are passed around through shared_ptr. The setters replace a field without
 * checking it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "ZephalMobileSDK/Requests/NextSignerListModel.h"

namespace zephal {

// The document package of a pending authorisation request.
class DocumentPackageInfoModel {
public:
    using Date = platform::foundation::Date;

    // Never returns null: a dictionary with none of the expected keys still yields a model holding
    // the defaults.
    static std::shared_ptr<DocumentPackageInfoModel> initWithDictionary(const platform::foundation::Value& dictionary);

    // "yyyy-MM-dd'T'HH:mm:ss.SSSZZZZ" (its own zone), else "yyyy-MM-dd'T'HH:mm:ss" read as UTC;
    // absent when neither matches.
    std::optional<Date> convertStringToDate(const std::string& text) const;

    // Empty when the reply had no next_signer_email array; otherwise it has one entry per array
    // element, in the reply's order.
    const std::vector<std::shared_ptr<NextSignerListModel>>& nextSignersList() const { return nextSignersList_; }
    void setNextSignersList(std::vector<std::shared_ptr<NextSignerListModel>> v) { nextSignersList_ = std::move(v); }
    // 0 when package_id is missing, so an id of 0 cannot be told apart from an absent one.
    std::int64_t packageId() const { return packageId_; }
    void setPackageId(std::int64_t v) { packageId_ = v; }
    const std::optional<std::string>& packageName() const { return packageName_; }
    void setPackageName(std::optional<std::string> v) { packageName_ = std::move(v); }
    const std::optional<std::string>& packageOwner() const { return packageOwner_; }
    void setPackageOwner(std::optional<std::string> v) { packageOwner_ = std::move(v); }
    const std::optional<std::string>& ownerName() const { return ownerName_; }
    void setOwnerName(std::optional<std::string> v) { ownerName_ = std::move(v); }
    const std::optional<std::string>& packageStatus() const { return packageStatus_; }
    void setPackageStatus(std::optional<std::string> v) { packageStatus_ = std::move(v); }
    const std::optional<std::string>& folderType() const { return folderType_; }
    void setFolderType(std::optional<std::string> v) { folderType_ = std::move(v); }
    // False unless the reply's unread field reads as true.
    bool unread() const { return unread_; }
    void setUnread(bool v) { unread_ = v; }
    const std::optional<std::string>& nextSigner() const { return nextSigner_; }
    void setNextSigner(std::optional<std::string> v) { nextSigner_ = std::move(v); }
    // Absent when uploaded_on was missing or matched neither pattern of convertStringToDate;
    // modifiedOn follows the same rule.
    const std::optional<Date>& uploadedOn() const { return uploadedOn_; }
    void setUploadedOn(std::optional<Date> v) { uploadedOn_ = v; }
    const std::optional<Date>& modifiedOn() const { return modifiedOn_; }
    void setModifiedOn(std::optional<Date> v) { modifiedOn_ = v; }

private:
    std::vector<std::shared_ptr<NextSignerListModel>> nextSignersList_;
    // Starts at 0, so a default-constructed model has a defined id.
    std::int64_t packageId_ = 0;
    std::optional<std::string> packageName_;
    std::optional<std::string> packageOwner_;
    std::optional<std::string> ownerName_;
    std::optional<std::string> packageStatus_;
    std::optional<std::string> folderType_;
    bool unread_ = false;
    std::optional<std::string> nextSigner_;
    std::optional<Date> uploadedOn_;
    std::optional<Date> modifiedOn_;
};

}  // namespace zephal
