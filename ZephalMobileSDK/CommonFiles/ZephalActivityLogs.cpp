/*
 * Builds one-line activity records of the form "class level - text". They go to the crash
 * reporter's log, or to the system log for the local custom message. Each public method first asks
 * isSelectedLoggingEnabled, which matches the level against the six level names and reads the
 * boolean user default of that name on every call. Turning a level on or off therefore takes
 * effect at the next line. The life-cycle and API-call variants differ only in the event text they
 * hand to the shared lifeCycle and apiCall helpers.
 */
#include "ZephalMobileSDK/CommonFiles/ZephalActivityLogs.h"

#include "platform/support/CrashReporter.h"
#include "platform/support/SystemLog.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"

namespace zephal {

namespace {

std::string classNameOf(const platform::foundation::Object* object) {
    // A null subject still yields a line, naming "(null)" instead of a class.
    return object ? object->className() : std::string("(null)");
}

// "%@ %@ - %@": subject class, level as given, text.
std::string line(const platform::foundation::Object* object, const platform::foundation::Value& logType,
                 const std::string& text) {
    // For example, subject class ZephalBaseRequest, level "Debug" and text "Login Request Call
    // Started" give "ZephalBaseRequest Debug - Login Request Call Started".
    return classNameOf(object) + " " + logType.description() + " - " + text;
}

void toCrashReporter(const std::string& text) { platform::support::CrashReporter::shared().log(text); }
void toSystemLog(const std::string& text) { platform::support::SystemLog::shared().write(text); }

}  // namespace

bool ZephalActivityLogs::isSelectedLoggingEnabled(const Value& logType) {
    static const char* const levels[] = {
        ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG, ZEPHAL_ACTIVITY_LOGGING_TYPE_INFO,   ZEPHAL_ACTIVITY_LOGGING_TYPE_WARM,
        ZEPHAL_ACTIVITY_LOGGING_TYPE_ERROR, ZEPHAL_ACTIVITY_LOGGING_TYPE_ASSERT, ZEPHAL_ACTIVITY_LOGGING_TYPE_VERBOSE,
    };
    // The first level whose name matches decides. A level outside the six, such as "Trace",
    // matches none and falls through to false, so its lines are not written.
    for (const char* level : levels) {
        if (ZephalSDKSingleton::isBothStringMatch(logType, Value(level)))
            return ZephalDefaults::getDataFromDefaults(level).boolValue();
    }
    return false;
}

void ZephalActivityLogs::lifeCycle(const Object* object, const Value& logType, const char* event) {
    if (!isSelectedLoggingEnabled(logType)) return;
    toCrashReporter(line(object, logType, event));
}

void ZephalActivityLogs::apiCall(const Object* object, const Value& logType, const Value& callName, const char* event) {
    if (!isSelectedLoggingEnabled(logType)) return;
    // The call name's description comes before the event, e.g. "Login Request Call Started".
    toCrashReporter(line(object, logType, callName.description() + " " + event));
}

void ZephalActivityLogs::loggingLifeCycleViewWillAppear(const Object* object, const Value& logType) {
    lifeCycle(object, logType, ZEPHAL_ACTIVITY_LOGGING_LIFECYCLE_VIEWWILLAPPEAR);
}
void ZephalActivityLogs::loggingLifeCycleViewDidAppear(const Object* object, const Value& logType) {
    lifeCycle(object, logType, ZEPHAL_ACTIVITY_LOGGING_LIFECYCLE_VIEWDIDAPPEAR);
}
void ZephalActivityLogs::loggingLifeCycleViewDidLoad(const Object* object, const Value& logType) {
    lifeCycle(object, logType, ZEPHAL_ACTIVITY_LOGGING_LIFECYCLE_VIEWDIDLOAD);
}
void ZephalActivityLogs::loggingLifeCycleViewDidDisappear(const Object* object, const Value& logType) {
    lifeCycle(object, logType, ZEPHAL_ACTIVITY_LOGGING_LIFECYCLE_VIEWDIDDISAPPEAR);
}
void ZephalActivityLogs::loggingApiCallStarted(const Object* object, const Value& logType, const Value& callName) {
    apiCall(object, logType, callName, ZEPHAL_ACTIVITY_LOGGING_CALL_STARTED);
}
void ZephalActivityLogs::loggingApiCallSuccess(const Object* object, const Value& logType, const Value& callName) {
    apiCall(object, logType, callName, ZEPHAL_ACTIVITY_LOGGING_CALL_SUCCESS);
}
void ZephalActivityLogs::loggingApiCallFailure(const Object* object, const Value& logType, const Value& callName) {
    apiCall(object, logType, callName, ZEPHAL_ACTIVITY_LOGGING_CALL_FAILURE);
}
void ZephalActivityLogs::loggingCustomMessage(const Object* object, const Value& logType, const Value& cutomMessage) {
    if (!isSelectedLoggingEnabled(logType)) return;
    toCrashReporter(line(object, logType, cutomMessage.description()));
}
void ZephalActivityLogs::loggingLocallyCustomMessage(const Object* object, const Value& logType, const Value& cutomMessage) {
    if (!isSelectedLoggingEnabled(logType)) return;
    // Same gate and format as loggingCustomMessage, but the line goes to the system log instead of
    // the crash reporter.
    toSystemLog(line(object, logType, cutomMessage.description()));
}

}  // namespace zephal
