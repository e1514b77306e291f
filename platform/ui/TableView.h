#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"

namespace platform::ui {

class Bundle;

// Rows from a data source. reloadData asks the data source for every row (there is no
// virtualisation: all rows are built and stacked as subviews). Cells are dequeued by reuse
// identifier from a nib or a factory registered for it. A table that was never loaded loads
// on its first layout pass or first cell query.
class TableView : public ScrollView {
public:
    enum class Style { Plain, Grouped };
    static constexpr double kAutomaticDimension = -1;

    explicit TableView(Rect frame = {}, Style style = Style::Plain);
    std::string className() const override { return "TableView"; }

    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<TableViewDataSource>& d) { dataSource_ = d; }
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setTableDelegate(const std::shared_ptr<TableViewDelegate>& d);

    // The nib's first top-level object must be a TableViewCell.
    void registerNib(const std::string& nibName, const std::shared_ptr<Bundle>& bundle, const std::string& reuseIdentifier);
    void registerCellFactory(const std::string& reuseIdentifier, std::function<std::shared_ptr<TableViewCell>()> factory);
    // A reusable cell, or a new one from the registration; nullptr when nothing is
    // registered for the identifier.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);

    void reloadData();
    long numberOfSections();
    long numberOfRowsInSection(long section);
    // The cell built for the row by the last load; nullptr when none.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath indexPath);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::optional<IndexPath> indexPathForCell(const std::shared_ptr<TableViewCell>& cell) const;

    // A tap on the row: selects it and tells the delegate. False when there is no such row.
    bool userSelectRow(IndexPath indexPath);
    void selectRowAtIndexPath(IndexPath indexPath, bool animated);
    void deselectRowAtIndexPath(IndexPath indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; }
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double h) { estimatedRowHeight_ = h; }
    std::shared_ptr<View> tableFooterView() const { return footer_; }
    void setTableFooterView(std::shared_ptr<View> v);
    std::shared_ptr<View> tableHeaderView() const { return header_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    Style style() const { return style_; }
    int reloadCount() const { return reloads_; }

    void layoutSubviews() override;

private:
    std::shared_ptr<TableView> self() { return std::static_pointer_cast<TableView>(shared_from_this()); }
    void ensureLoaded();

    Style style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    struct Registration {
        std::string nibName;
        std::shared_ptr<Bundle> bundle;
        std::function<std::shared_ptr<TableViewCell>()> factory;
    };
    std::map<std::string, Registration> registrations_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::vector<std::vector<std::shared_ptr<TableViewCell>>> cells_;
    std::optional<IndexPath> selected_;
    double rowHeight_ = kAutomaticDimension;
    double estimatedRowHeight_ = 44;
    std::shared_ptr<View> footer_, header_;
    bool allowsSelection_ = true;
    bool loaded_ = false;
    bool loading_ = false;
    int reloads_ = 0;
};

}  // namespace platform::ui
