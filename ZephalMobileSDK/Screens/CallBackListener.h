#pragma once

#include <memory>
#include <utility>

#include "platform/foundation/Value.h"

namespace zephal {

// How the SDK reports to the host. Every one of the nine methods is optional: a receiver
// answers a method by deriving from the part of the same name (a host that answers
// `onSuccess` and `requestAuthorised` derives from CallBackListener::OnSuccess and
// CallBackListener::RequestAuthorised). Senders go through send(), which delivers only to a
// receiver that is still there and answers the method, and says whether it did.
//
// The two-argument methods take untyped objects: the decoded reply or, on failure, the error
// text, then the HTTP status of the reply as a number object. Everything is sent on the main
// thread.
//
// Who sends what:
//   onSuccess / onFailure            the entry screen, after its log-in with the host's client
//                                    credentials
//   deviceRegistrationSucceeded, deviceRegistrationFailed, requestAuthorised, requestCancelled
//                                    the pending-authorisation screen to the entry screen,
//                                    which relays each, unchanged, to the host
//   deRegisterSuccssfulResponse / deRegisterFailureResponse
//                                    ZephalManager::deRegister, to the facade's own delegate
//   pendingAuthorizationFailure      nobody (declared for hosts)
class CallBackListener {
public:
    using Value = platform::foundation::Value;
    virtual ~CallBackListener() = default;

    class OnSuccess;
    class OnFailure;
    class DeviceRegistrationSucceeded;
    class DeviceRegistrationFailed;
    class RequestAuthorised;
    class RequestCancelled;
    class PendingAuthorizationFailure;
    class DeRegisterSuccssfulResponse;
    class DeRegisterFailureResponse;

    // Sends the method to the receiver when it is there and answers it; true when sent.
    template <class Receiver, class Part, class... Params, class... Args>
    static bool send(const std::shared_ptr<Receiver>& receiver, void (Part::*method)(Params...), Args&&... args) {
        auto answering = std::dynamic_pointer_cast<Part>(receiver);
        if (!answering) return false;
        ((*answering).*method)(std::forward<Args>(args)...);
        return true;
    }
    // The same for a receiver held weakly: one that is gone receives nothing.
    template <class Receiver, class Part, class... Params, class... Args>
    static bool send(const std::weak_ptr<Receiver>& receiver, void (Part::*method)(Params...), Args&&... args) {
        return send(receiver.lock(), method, std::forward<Args>(args)...);
    }
    // Whether the receiver answers the method.
    template <class Receiver, class Part, class... Params>
    static bool answers(const std::shared_ptr<Receiver>& receiver, void (Part::*)(Params...)) {
        return std::dynamic_pointer_cast<Part>(receiver) != nullptr;
    }
};

class CallBackListener::OnSuccess : public virtual CallBackListener {
public:
    virtual void onSuccess(const Value& response, const Value& statusCode) = 0;
};

class CallBackListener::OnFailure : public virtual CallBackListener {
public:
    virtual void onFailure(const Value& errorText, const Value& statusCode) = 0;
};

class CallBackListener::DeviceRegistrationSucceeded : public virtual CallBackListener {
public:
    virtual void deviceRegistrationSucceeded() = 0;
};

class CallBackListener::DeviceRegistrationFailed : public virtual CallBackListener {
public:
    virtual void deviceRegistrationFailed(const Value& response, const Value& statusCode) = 0;
};

class CallBackListener::RequestAuthorised : public virtual CallBackListener {
public:
    virtual void requestAuthorised(const Value& response, const Value& statusCode) = 0;
};

class CallBackListener::RequestCancelled : public virtual CallBackListener {
public:
    virtual void requestCancelled(const Value& response, const Value& statusCode) = 0;
};

class CallBackListener::PendingAuthorizationFailure : public virtual CallBackListener {
public:
    virtual void pendingAuthorizationFailure(const Value& response, const Value& statusCode) = 0;
};

class CallBackListener::DeRegisterSuccssfulResponse : public virtual CallBackListener {
public:
    virtual void deRegisterSuccssfulResponse(const Value& response, const Value& statusCode) = 0;
};

class CallBackListener::DeRegisterFailureResponse : public virtual CallBackListener {
public:
    virtual void deRegisterFailureResponse(const Value& errorText, const Value& statusCode) = 0;
};

}  // namespace zephal
