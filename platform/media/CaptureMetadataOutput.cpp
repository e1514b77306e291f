/*
 * Keeps the delegate, its callback queue and the chosen code types under one mutex, and filters
 * each batch that a session hands over before posting it to that queue. The available types depend
 * on the owning session: there are none until the output is in a session with an input. So
 * setMetadataObjectTypes can only succeed after addOutput and addInput. Delivery checks the
 * session again on the queue, so a batch posted before a stop is dropped.
 */
#include "platform/media/CaptureMetadataOutput.h"

#include <algorithm>

#include "platform/media/CaptureSession.h"

namespace platform::media {

const std::vector<std::string>& allMetadataObjectTypes() {
    static const std::vector<std::string> types = {
        MetadataObjectTypeUPCECode,      MetadataObjectTypeCode39Code,  MetadataObjectTypeCode39Mod43Code,
        MetadataObjectTypeCode93Code,    MetadataObjectTypeCode128Code, MetadataObjectTypeEAN8Code,
        MetadataObjectTypeEAN13Code,     MetadataObjectTypeAztecCode,   MetadataObjectTypePDF417Code,
        MetadataObjectTypeITF14Code,     MetadataObjectTypeDataMatrixCode,
        MetadataObjectTypeInterleaved2of5Code, MetadataObjectTypeQRCode, MetadataObjectTypeOtherCode,
    };
    return types;
}

void CaptureMetadataOutput::setMetadataObjectsDelegate(std::weak_ptr<MetadataOutputObjectsDelegate> delegate,
                                                       foundation::DispatchQueue* queue) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = queue;
}

std::shared_ptr<MetadataOutputObjectsDelegate> CaptureMetadataOutput::metadataObjectsDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

foundation::DispatchQueue* CaptureMetadataOutput::metadataObjectsCallbackQueue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

std::vector<std::string> CaptureMetadataOutput::availableMetadataObjectTypes() const {
    // session() locks a weak link, so an output that was removed from its session, or whose
    // session is gone, reports no types.
    auto s = session();
    if (!s || !s->hasVideoInput()) return {};
    return allMetadataObjectTypes();
}

bool CaptureMetadataOutput::setMetadataObjectTypes(std::vector<std::string> types) {
    auto available = availableMetadataObjectTypes();
    // Every requested type is checked before anything changes, so one unavailable type rejects the
    // whole list. Any non-empty list is refused before the output joins a session with an input,
    // while an empty list always passes.
    for (const auto& t : types) {
        if (std::find(available.begin(), available.end(), t) == available.end()) return false;
    }
    std::lock_guard lock(mutex_);
    types_ = std::move(types);
    return true;
}

std::vector<std::string> CaptureMetadataOutput::metadataObjectTypes() const {
    std::lock_guard lock(mutex_);
    return types_;
}

void CaptureMetadataOutput::deliver(const MetadataObjects& objects, const std::shared_ptr<CaptureConnection>& connection) {
    MetadataObjects batch;
    foundation::DispatchQueue* queue;
    {
        std::lock_guard lock(mutex_);
        queue = queue_;
        // Without a queue or a live delegate, no batch is built. Null objects and types not asked
        // for are dropped, so a batch can be empty.
        if (!queue || delegate_.expired()) return;
        for (const auto& o : objects) {
            if (o && std::find(types_.begin(), types_.end(), o->type()) != types_.end()) batch.push_back(o);
        }
    }
    // The captured shared pointer keeps the output alive until the queued block runs.
    auto self = std::static_pointer_cast<CaptureMetadataOutput>(shared_from_this());
    queue->async([self, batch = std::move(batch), connection] {
        auto s = self->session();
        if (!s || !s->isRunning()) return;
        if (auto d = self->metadataObjectsDelegate()) d->captureOutput(*self, batch, connection);
    });
}

}  // namespace platform::media
