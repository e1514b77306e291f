#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace zephal {

// One activity line per SDK activity (a screen's life-cycle event, an API call's start,
// success or failure, a free message), written only when the user default named after the
// line's level ("Debug", "Info", "Warm", "Error", "Assert", "Verbose") holds a true value.
// Lines go to the crash reporter's log; the local variant goes to the system log. Callers
// never put tokens, secrets or request bodies into a call name or message.
class ZephalActivityLogs : public platform::foundation::Object {
public:
    using Object = platform::foundation::Object;
    using Value = platform::foundation::Value;

    std::string className() const override { return "ZephalActivityLogs"; }

    static void loggingLifeCycleViewWillAppear(const Object* object, const Value& logType);
    static void loggingLifeCycleViewDidAppear(const Object* object, const Value& logType);
    static void loggingLifeCycleViewDidLoad(const Object* object, const Value& logType);
    static void loggingLifeCycleViewDidDisappear(const Object* object, const Value& logType);
    static void loggingApiCallStarted(const Object* object, const Value& logType, const Value& callName);
    static void loggingApiCallSuccess(const Object* object, const Value& logType, const Value& callName);
    static void loggingApiCallFailure(const Object* object, const Value& logType, const Value& callName);
    static void loggingCustomMessage(const Object* object, const Value& logType, const Value& cutomMessage);
    static void loggingLocallyCustomMessage(const Object* object, const Value& logType, const Value& cutomMessage);

    // Whether lines of the level are written now (the level's user default, read anew).
    static bool isSelectedLoggingEnabled(const Value& logType);

    // Always the empty text.
    std::string getAPICallName(const Value& ignored = {}) const { return ""; }

private:
    static void lifeCycle(const Object* object, const Value& logType, const char* event);
    static void apiCall(const Object* object, const Value& logType, const Value& callName, const char* event);
};

}  // namespace zephal
