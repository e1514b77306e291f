/*
 * Implements the non-template parts of the request base: the activity lines around an API call, a
 * URL check, and building request URLs from the stored server URL. The write...Lines methods map a
 * call's Lines option onto startRequest, successRequest and failRequest, always passing true. Each
 * of those writes a Debug line with the log name and then a second line with the URL, reply or
 * failure text. Request URLs are the server URL plus a path, with any "//v1" collapsed to "/v1".
 */
#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

#include <cctype>

#include "platform/net/FormEncoder.h"
#include "platform/support/SystemLog.h"
#include "ZephalMobileSDK/CommonFiles/ZephalActivityLogs.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"

namespace zephal {

namespace {
// Built once and shared by every Debug line the requests write.
const platform::foundation::Value kDebug(ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG);

bool isWordCharacter(unsigned char c) {
    // ASCII letters, digits and "_", and every byte of a non-ASCII character (letters of other
    // scripts count as word characters).
    return c >= 0x80 || std::isalnum(c) || c == '_';
}
}  // namespace

void ZephalBaseRequest::startRequest(const std::string& logName, const ObjectRef&, const std::string& requestUrl,
                                     bool isLog) {
    ZephalActivityLogs::loggingApiCallStarted(this, kDebug, Value(logName));
    if (isLog) ZephalActivityLogs::loggingApiCallStarted(this, kDebug, Value(requestUrl));
}

void ZephalBaseRequest::successRequest(const std::string& logName, const ObjectRef&, const Value& requestResponse,
                                       bool isLog) {
    ZephalActivityLogs::loggingApiCallSuccess(this, kDebug, Value(logName));
    if (isLog) ZephalActivityLogs::loggingApiCallSuccess(this, kDebug, requestResponse);
}

void ZephalBaseRequest::failRequest(const std::string& logName, const ObjectRef&, const Value& requestFailMessage,
                                    bool isLog) {
    ZephalActivityLogs::loggingApiCallFailure(this, kDebug, Value(logName));
    if (isLog) ZephalActivityLogs::loggingApiCallFailure(this, kDebug, requestFailMessage);
}

void ZephalBaseRequest::writeStartLines(const std::string& logName, const ObjectRef& classObject, const std::string& url,
                                        Lines lines) {
    // SuccessWithoutReply and NoSuccess still write both start lines; only None suppresses them.
    if (lines != Lines::None) startRequest(logName, classObject, url, true);
}

void ZephalBaseRequest::writeSuccessLines(const std::string& logName, const ObjectRef& classObject, const Value& reply,
                                          Lines lines) {
    if (lines == Lines::All) successRequest(logName, classObject, reply, true);
    else if (lines == Lines::SuccessWithoutReply) successRequest(logName, classObject, Value(""), true);
}

void ZephalBaseRequest::writeFailureLines(const std::string& logName, const ObjectRef& classObject,
                                          const std::string& text, Lines lines, bool toSystemLog) {
    // The system-log copy is written even when lines is None.
    if (toSystemLog) platform::support::SystemLog::shared().write(text);
    if (lines != Lines::None) failRequest(logName, classObject, Value(text), true);
}

void ZephalBaseRequest::printGernalInfo(const std::string& text) {
    // Uses the API-call-failure event at level Info, so the line reads "<class> Info - <text> Call
    // Failure".
    ZephalActivityLogs::loggingApiCallFailure(this, Value(ZEPHAL_ACTIVITY_LOGGING_TYPE_INFO), Value(text));
}

bool ZephalBaseRequest::validateUrl(const std::string& text) {
    std::size_t rest;
    if (text.rfind("http://", 0) == 0) rest = 7;
    else if (text.rfind("https://", 0) == 0) rest = 8;
    else return false;
    bool separator = false;
    for (std::size_t i = rest; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '.' || c == '/' || c == '|') separator = true;
        else if (!isWordCharacter(c) && c != '-') return false;
    }
    return separator;
}

std::string ZephalBaseRequest::serverURL() {
    // Empty text when the default is absent or holds no string.
    return ZephalDefaults::getDataFromDefaults(ZEPHAL_SERVERURL).stringValue().value_or("");
}

std::string ZephalBaseRequest::collapseDoubleSlash(std::string url) {
    const std::string from = "//v1";
    std::size_t pos = 0;
    while ((pos = url.find(from, pos)) != std::string::npos) {
        url.replace(pos, from.size(), "/v1");
        pos += 3;
    }
    return url;
}

std::string ZephalBaseRequest::urlForPath(const std::string& path) { return collapseDoubleSlash(serverURL() + path); }

std::string ZephalBaseRequest::encodeIdentifier(const std::string& identifier) {
    return platform::net::FormEncoder::percentEncodeValue(identifier);
}

}  // namespace zephal
