#pragma once

#include <optional>
#include <utility>

namespace orvella {

// The outcome of an operation: success with a value, or failure with a failure value. No
// requirements on either type (they may even be the same).
template <class Success, class Failure>
class Result {
public:
    static Result success(Success value) {
        Result r;
        r.success_.emplace(std::move(value));
        return r;
    }
    static Result failure(Failure value) {
        Result r;
        r.failure_.emplace(std::move(value));
        return r;
    }

    bool isSuccess() const { return success_.has_value(); }
    bool isFailure() const { return failure_.has_value(); }
    // The success value; only when isSuccess().
    const Success& value() const { return *success_; }
    // The failure value; only when isFailure().
    const Failure& error() const { return *failure_; }

private:
    Result() = default;
    std::optional<Success> success_;
    std::optional<Failure> failure_;
};

}  // namespace orvella
