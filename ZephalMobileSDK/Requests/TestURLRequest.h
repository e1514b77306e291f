#pragma once

#include <memory>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of TestURLRequest, once per call, on the main queue: the status first,
// then the reply or the failure text.
class TestURLRequestDelegate {
public:
    virtual ~TestURLRequestDelegate() = default;
    virtual void testURLResponse(const platform::foundation::Value& statusCode,
                                 const platform::foundation::Value& errorObject) = 0;
};

// GET of a URL given by the caller, as given, without the service's headers. The start lines
// give "test url" as the URL.
class TestURLRequest : public ZephalBaseRequest {
public:
    using Delegate = TestURLRequestDelegate;

    std::string className() const override { return "TestURLRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void testURlRequest(const std::string& urlQuery, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
