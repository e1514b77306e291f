/*
 * Request body for the account service's parameter-cache lookup.
 */
#pragma once

#include <string>

#include "Orvella_IOS/Services/Network/Encodable.h"

namespace orvella {

// The parameter-cache request: {"paramCode", "paramType"}.
struct CacheAPIBody : Encodable {
    std::string paramCode;
    std::string paramType;

    // Both texts are taken by value and moved in.
    CacheAPIBody(std::string paramCode, std::string paramType)
        : paramCode(std::move(paramCode)), paramType(std::move(paramType)) {}
    platform::foundation::Value encoded() const override {
        // Only these two keys are sent, and an empty text goes out as "".
        return platform::foundation::Value{{"paramCode", paramCode}, {"paramType", paramType}};
    }
};

}  // namespace orvella
