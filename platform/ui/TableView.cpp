/*
 * Builds a table's rows eagerly: reloadData asks the data source for every section and row, sizes
 * each cell, stacks header, rows and footer top to bottom, and sets the content size from the
 * total height. Cells come from dequeueReusableCellWithIdentifier, which takes them from a pool
 * that reloadData refills with the previous load's cells, or builds them from a nib or factory
 * registration. The loaded_ and loading_ flags make the first row query or layout pass trigger one
 * load and keep a load from starting inside another. Selection is tracked as one optional index
 * path alongside the cells' own selected state.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/Bundle.h"

namespace platform::ui {

TableView::TableView(Rect frame, Style style) : ScrollView(frame), style_(style) {}

// Held weakly; passing it to setDelegate makes the same object also hear the scroll view's events.
void TableView::setTableDelegate(const std::shared_ptr<TableViewDelegate>& d) {
    tableDelegate_ = d;
    setDelegate(d);
}

void TableView::registerNib(const std::string& nibName, const std::shared_ptr<Bundle>& bundle,
                            const std::string& reuseIdentifier) {
    // A null bundle falls back to Bundle::main(). Nib and factory registrations share one map, so
    // registering an identifier again replaces either kind.
    registrations_[reuseIdentifier] = Registration{nibName, bundle ? bundle : Bundle::main(), {}};
}

void TableView::registerCellFactory(const std::string& reuseIdentifier, std::function<std::shared_ptr<TableViewCell>()> factory) {
    registrations_[reuseIdentifier] = Registration{{}, nullptr, std::move(factory)};
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier) {
    // Pooled cells are reused last in, first out and get prepareForReuse; only when the pool is
    // empty is a new cell built from the registration.
    auto& pool = pool_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = registrations_.find(reuseIdentifier);
    if (it == registrations_.end()) return nullptr;
    std::shared_ptr<TableViewCell> cell;
    if (it->second.factory) {
        cell = it->second.factory();
    } else {
        // Takes the first top-level nib object that casts to TableViewCell; when none does, the
        // cell stays null and null is returned.
        for (auto& o : it->second.bundle->loadNibNamed(it->second.nibName, nullptr))
            if ((cell = std::dynamic_pointer_cast<TableViewCell>(o))) break;
    }
    // A cell keeps an identifier it already has; otherwise it takes the dequeued one, so the next
    // reloadData can pool it.
    if (cell && cell->reuseIdentifier().empty()) cell->setReuseIdentifier(reuseIdentifier);
    return cell;
}

void TableView::ensureLoaded() {
    // The loading_ check stops a query made during a load, such as a data source calling
    // numberOfSections, from starting a nested reload.
    if (!loaded_ && !loading_) reloadData();
}

void TableView::reloadData() {
    if (loading_) return;
    loading_ = true;
    ++reloads_;
    // Each cell of the last load is detached; cells with an identifier go back to the pool, the
    // rest are dropped.
    for (auto& section : cells_)
        for (auto& c : section) {
            c->removeFromSuperview();
            if (!c->reuseIdentifier().empty()) pool_[c->reuseIdentifier()].push_back(c);
        }
    cells_.clear();
    auto me = self();
    auto ds = dataSource_.lock();
    auto del = tableDelegate_.lock();
    double y = 0;
    if (header_) {
        header_->setFrame(Rect(0, 0, frame().width(), header_->frame().height()));
        y += header_->frame().height();
    }
    // No data source gives zero sections; the data source's default gives one section with zero
    // rows.
    long sections = ds ? ds->numberOfSectionsInTableView(me) : 0;
    for (long s = 0; s < sections; ++s) {
        cells_.emplace_back();
        long rows = ds->numberOfRowsInSection(me, s);
        for (long r = 0; r < rows; ++r) {
            auto cell = ds->cellForRowAtIndexPath(me, IndexPath{s, r});
            // A null cell from the data source is replaced by a plain cell, so every row still
            // takes up space.
            if (!cell) cell = std::make_shared<TableViewCell>();
            std::optional<double> h = del ? del->heightForRowAtIndexPath(me, IndexPath{s, r}) : std::nullopt;
            double height = h ? *h : rowHeight_;
            // A negative height means automatic: the cell's own frame height if positive, else
            // estimatedRowHeight_. With rowHeight_ at -1, a 20-high header and two default 44-high
            // cells, rows sit at y 20 and 64 and y ends at 108.
            if (height < 0) height = cell->frame().height() > 0 ? cell->frame().height() : estimatedRowHeight_;
            cell->setFrame(Rect(0, y, frame().width(), height));
            y += height;
            // The delegate sees the cell after its frame is set and before it is added as a
            // subview.
            if (del) del->willDisplayCell(me, cell, IndexPath{s, r});
            addSubview(cell);
            cells_.back().push_back(cell);
        }
    }
    if (footer_) {
        footer_->setFrame(Rect(0, y, frame().width(), footer_->frame().height()));
        y += footer_->frame().height();
    }
    setContentSize({frame().width(), y});
    // Only a finished load sets loaded_; later layout passes or queries never rebuild rows on
    // their own.
    loaded_ = true;
    loading_ = false;
}

long TableView::numberOfSections() {
    ensureLoaded();
    return static_cast<long>(cells_.size());
}

long TableView::numberOfRowsInSection(long section) {
    ensureLoaded();
    // An out-of-range section, including a negative one, reports zero rows.
    if (section < 0 || section >= static_cast<long>(cells_.size())) return 0;
    return static_cast<long>(cells_[static_cast<std::size_t>(section)].size());
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath ip) {
    ensureLoaded();
    if (ip.section < 0 || ip.section >= static_cast<long>(cells_.size())) return nullptr;
    auto& rows = cells_[static_cast<std::size_t>(ip.section)];
    if (ip.row < 0 || ip.row >= static_cast<long>(rows.size())) return nullptr;
    return rows[static_cast<std::size_t>(ip.row)];
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    ensureLoaded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& s : cells_) out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Does not call ensureLoaded, so before the first load it always returns nullopt.
std::optional<IndexPath> TableView::indexPathForCell(const std::shared_ptr<TableViewCell>& cell) const {
    for (std::size_t s = 0; s < cells_.size(); ++s)
        for (std::size_t r = 0; r < cells_[s].size(); ++r)
            if (cells_[s][r] == cell) return IndexPath{static_cast<long>(s), static_cast<long>(r)};
    return std::nullopt;
}

bool TableView::userSelectRow(IndexPath ip) {
    auto cell = cellForRowAtIndexPath(ip);
    // The lookup may trigger the first load; the tap is refused when the row does not exist or
    // selection is off.
    if (!cell || !allowsSelection_) return false;
    selectRowAtIndexPath(ip, false);
    if (auto del = tableDelegate_.lock()) del->didSelectRowAtIndexPath(self(), ip);
    return true;
}

void TableView::selectRowAtIndexPath(IndexPath ip, bool animated) {
    // The previously selected cell, if it still exists, is deselected first; selected_ is stored
    // even when the new path has no cell.
    if (selected_)
        if (auto old = cellForRowAtIndexPath(*selected_)) old->setSelected(false, animated);
    selected_ = ip;
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(true, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath ip, bool animated) {
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(false, animated);
    // The stored selection is cleared only when it is the path being deselected.
    if (selected_ && *selected_ == ip) selected_.reset();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    // The old view is detached; the new one gets its frame only at the next reloadData.
    if (footer_) footer_->removeFromSuperview();
    footer_ = std::move(v);
    if (footer_) addSubview(footer_);
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (header_) header_->removeFromSuperview();
    header_ = std::move(v);
    if (header_) addSubview(header_);
}

// Layout loads rows only on the first pass.
void TableView::layoutSubviews() { ensureLoaded(); }

}  // namespace platform::ui
