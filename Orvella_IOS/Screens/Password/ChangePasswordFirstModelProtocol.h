#pragma once

namespace orvella {

// The screen's view of its model. The password screens add their operations here.
class ChangePasswordFirstModelProtocol {
public:
    virtual ~ChangePasswordFirstModelProtocol() = default;
};

}  // namespace orvella
