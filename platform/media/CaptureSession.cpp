/*
 * Holds a session's inputs, outputs and run state under its own mutex, and records running
 * sessions in a process-wide list in start order. startRunning and stopRunning count only real
 * transitions and add or remove the session in that list. Batches reach the outputs through
 * deliverMetadataObjects; the image paths run the detector first and then take the same route.
 * Outputs get a weak link back, set by addOutput and cleared by removeOutput.
 */
#include "platform/media/CaptureSession.h"

#include <algorithm>

#include "platform/media/CodeDetector.h"

namespace platform::media {

namespace {
// The sessions that run, by start order; a session leaves when it stops or goes away.
std::mutex gRunningMutex;
std::vector<std::weak_ptr<CaptureSession>> gRunning;


// Removes this session and every entry whose session has expired, so dead sessions are pruned on
// each start and stop.
void forget(const CaptureSession* session) {
    std::lock_guard lock(gRunningMutex);
    gRunning.erase(std::remove_if(gRunning.begin(), gRunning.end(),
                                  [&](const std::weak_ptr<CaptureSession>& w) {
                                      auto s = w.lock();
                                      return !s || s.get() == session;
                                  }),
                   gRunning.end());
}
}  // namespace

std::shared_ptr<CaptureSession> CaptureSession::create() {
    // The constructor is private, so sessions exist only as shared pointers, which startRunning
    // and addOutput need for shared_from_this.
    return std::shared_ptr<CaptureSession>(new CaptureSession());
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
    if (!input) return false;
    std::lock_guard lock(mutex_);
    // Inputs are compared by pointer: the same input object twice is refused, but two inputs for
    // one device both pass.
    return std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end();
}

bool CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    if (!canAddInput(input)) return false;
    std::lock_guard lock(mutex_);
    inputs_.push_back(input);
    return true;
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    std::lock_guard lock(mutex_);
    inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureMetadataOutput>& output) const {
    // An output already linked to any session, this one included, is refused.
    return output && !output->session();
}

bool CaptureSession::addOutput(const std::shared_ptr<CaptureMetadataOutput>& output) {
    if (!canAddOutput(output)) return false;
    {
        std::lock_guard lock(output->mutex_);
        // Only a weak link goes back, so an output does not keep its session alive.
        output->session_ = std::static_pointer_cast<CaptureSession>(shared_from_this());
    }
    std::lock_guard lock(mutex_);
    outputs_.push_back(output);
    return true;
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureMetadataOutput>& output) {
    if (!output) return;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(outputs_.begin(), outputs_.end(), output);
        // An output that is not in this session is left untouched, along with its link elsewhere.
        if (it == outputs_.end()) return;
        outputs_.erase(it);
    }
    std::lock_guard lock(output->mutex_);
    output->session_.reset();
}

std::vector<std::shared_ptr<CaptureMetadataOutput>> CaptureSession::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

void CaptureSession::startRunning() {
    {
        std::lock_guard lock(mutex_);
        if (running_) return;
        running_ = true;
        ++starts_;
    }
    // Forgetting first ensures the session appears once, at the end of the start order.
    forget(this);
    std::lock_guard lock(gRunningMutex);
    gRunning.push_back(std::static_pointer_cast<CaptureSession>(shared_from_this()));
}

void CaptureSession::stopRunning() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        running_ = false;
        ++stops_;
    }
    forget(this);
}

std::vector<std::shared_ptr<CaptureSession>> CaptureSession::runningSessions() {
    std::vector<std::weak_ptr<CaptureSession>> all;
    {
        std::lock_guard lock(gRunningMutex);
        all = gRunning;
    }
    std::vector<std::shared_ptr<CaptureSession>> out;
    for (auto& w : all)
        if (auto s = w.lock(); s && s->isRunning()) out.push_back(std::move(s));
    return out;
}

bool CaptureSession::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int CaptureSession::startCount() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

int CaptureSession::stopCount() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

bool CaptureSession::hasVideoInput() const {
    std::lock_guard lock(mutex_);
    // Any input counts as a video input; its device is not examined.
    return !inputs_.empty();
}

bool CaptureSession::deliverMetadataObjects(const MetadataObjects& objects) {
    std::vector<std::shared_ptr<CaptureMetadataOutput>> outputs;
    std::shared_ptr<CaptureConnection> connection;
    {
        std::lock_guard lock(mutex_);
        // Nothing is delivered while stopped or without inputs. Otherwise the outputs are copied
        // so deliver runs after this mutex is released.
        if (!running_ || inputs_.empty()) return false;
        outputs = outputs_;
        connection = connection_;
    }
    for (const auto& output : outputs) output->deliver(objects, connection);
    return true;
}

bool CaptureSession::deliverImageFile(const std::string& path, std::string* error) {
    // Checked before decoding so a stopped session reads no file; deliverMetadataObjects checks
    // again because the session can stop meanwhile.
    if (!isRunning() || !hasVideoInput()) {
        if (error) *error = "capture session not running";
        return false;
    }
    auto objects = CodeDetector::detectInImageFile(path, error);
    if (!objects) return false;
    return deliverMetadataObjects(*objects);
}

bool CaptureSession::deliverImageData(const foundation::Bytes& data, std::string* error) {
    if (!isRunning() || !hasVideoInput()) {
        if (error) *error = "capture session not running";
        return false;
    }
    auto objects = CodeDetector::detectInImageData(data, error);
    if (!objects) return false;
    return deliverMetadataObjects(*objects);
}

}  // namespace platform::media
