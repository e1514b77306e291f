#pragma once

#include <memory>
#include <optional>

#include "platform/ui/Geometry.h"
#include "platform/ui/ScrollViewDelegate.h"

namespace platform::ui {

class TableView;
class TableViewCell;

// Hears about a table's rows; every method has a default.
class TableViewDelegate : public ScrollViewDelegate {
public:
    // The row's height; absent uses the table's row height.
    virtual std::optional<double> heightForRowAtIndexPath(const std::shared_ptr<TableView>& tableView, IndexPath indexPath) {
        return std::nullopt;
    }
    virtual void willDisplayCell(const std::shared_ptr<TableView>& tableView, const std::shared_ptr<TableViewCell>& cell,
                                 IndexPath indexPath) {}
    virtual void didSelectRowAtIndexPath(const std::shared_ptr<TableView>& tableView, IndexPath indexPath) {}
    virtual void didDeselectRowAtIndexPath(const std::shared_ptr<TableView>& tableView, IndexPath indexPath) {}
};

}  // namespace platform::ui
