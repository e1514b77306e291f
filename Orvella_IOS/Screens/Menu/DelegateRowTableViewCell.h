#pragma once

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"

namespace orvella {

// Told when a menu row is tapped, with the row's case.
class DelegateRowTableViewCell {
public:
    virtual ~DelegateRowTableViewCell() = default;
    virtual void didTapRow(EnumConstant::Menu row) = 0;
};

}  // namespace orvella
