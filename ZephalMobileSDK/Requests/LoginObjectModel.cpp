/*
 * Assembles the client-credentials grant dictionary from the stored client id and secret.
 */
#include "ZephalMobileSDK/Requests/LoginObjectModel.h"

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"

namespace zephal {

platform::foundation::Value LoginObjectModel::getLoginRequestDictionary() const {
    using platform::foundation::Value;
    Value grant;
    grant.set("grant_type", Value(ZEPHAL_AUTHENTICATIONTYPE));
    // A missing or non-text client id becomes the empty text rather than leaving the key out.
    grant.set("client_id", Value(ZephalDefaults::getDataFromDefaults(ZEPHAL_CLIENTID).stringValue().value_or("")));
    // The secret comes from the keychain store and also falls back to the empty text.
    grant.set("client_secret", Value(ZephalSDKKeychainStore::string(ZEPHAL_CLIENTSECRET).value_or("")));
    return grant;
}

}  // namespace zephal
