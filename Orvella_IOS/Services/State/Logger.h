#pragma once

namespace orvella {

// A class without fields or operations besides creation and release.
class Logger {};

}  // namespace orvella
