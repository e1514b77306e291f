// The key library's part of the test programs' process state (see ProcessState.h).
#include "Keystead/CertificateManager.h"
#include "Keystead/Singleton.h"
#include "support/ProcessState.h"

namespace {

const bool added = [] {
    orvella::testing::ProcessState::addLayer(orvella::testing::ProcessState::Layer::Keystead, [] {
        auto certificates = keystead::CertificateManager::getInstance();
        certificates->setKeyPairAttributes(nullptr);
        certificates->setSignedResult(0);
        keystead::Singleton::sharedInstance()->setKeySize("256");
    });
    return true;
}();

}  // namespace
