/*
 * Builds a NextSignerListModel from one signer dictionary.
 */
#include "ZephalMobileSDK/Requests/NextSignerListModel.h"

#include "ZephalMobileSDK/CommonFiles/ModelReading.h"

namespace zephal {

std::shared_ptr<NextSignerListModel> NextSignerListModel::initWithDictionary(const platform::foundation::Value& dictionary) {
    auto model = std::make_shared<NextSignerListModel>();
    // Either field is absent when its key is missing, and the other is still read.
    model->userEmail_ = model_reading::text(dictionary, "user_email");
    model->userName_ = model_reading::text(dictionary, "user_name");
    return model;
}

}  // namespace zephal
