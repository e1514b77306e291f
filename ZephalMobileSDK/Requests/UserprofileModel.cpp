/*
 * Builds a UserprofileModel from a reply dictionary by reading four text fields. nextSignersList
 * is left empty.
 */
#include "ZephalMobileSDK/Requests/UserprofileModel.h"

#include "ZephalMobileSDK/CommonFiles/ModelReading.h"

namespace zephal {

std::shared_ptr<UserprofileModel> UserprofileModel::initWithDictionary(const platform::foundation::Value& dictionary) {
    using namespace model_reading;
    auto model = std::make_shared<UserprofileModel>();
    model->user_Id_ = text(dictionary, "user_id");
    model->user_name_ = text(dictionary, "user_name");
    model->user_email_ = text(dictionary, "user_email");
    model->user_mobile_ = text(dictionary, "user_mobile");
    return model;
}

}  // namespace zephal
