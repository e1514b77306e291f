/*
 * Declares the row source a TableView queries during reloadData.
 */
#pragma once

#include <memory>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class TableView;
class TableViewCell;

// Supplies a table's rows.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    // The defaults give one empty section.
    virtual long numberOfSectionsInTableView(const std::shared_ptr<TableView>& tableView) { return 1; }
    virtual long numberOfRowsInSection(const std::shared_ptr<TableView>& tableView, long section) { return 0; }
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const std::shared_ptr<TableView>& tableView,
                                                                 IndexPath indexPath) {
        // TableView replaces a null cell with a plain TableViewCell.
        return nullptr;
    }
};

}  // namespace platform::ui
