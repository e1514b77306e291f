#include "platform/display/ShownViews.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "platform/ui/View.h"

namespace platform::display {

using ui::Rect;

namespace {

// Past this many areas a change is kept as the one rectangle that holds them all.
constexpr std::size_t kMostAreas = 64;

Rect boundingBox(const std::vector<Rect>& areas) {
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const auto& r : areas) {
        minX = std::min(minX, r.minX());
        minY = std::min(minY, r.minY());
        maxX = std::max(maxX, r.maxX());
        maxY = std::max(maxY, r.maxY());
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

// Which of the values belong to one longest increasing run of them (not necessarily adjacent).
std::vector<bool> longestIncreasing(const std::vector<int>& values) {
    std::vector<int> tails;                       // index of the smallest tail of a run of each length
    std::vector<int> previous(values.size(), -1);  // the value before each in its run
    for (int k = 0; k < static_cast<int>(values.size()); ++k) {
        auto at = std::lower_bound(tails.begin(), tails.end(), values[k], [&](int t, int v) { return values[t] < v; });
        if (at != tails.begin()) previous[k] = *(at - 1);
        if (at == tails.end()) tails.push_back(k);
        else *at = k;
    }
    std::vector<bool> in(values.size(), false);
    for (int k = tails.empty() ? -1 : tails.back(); k >= 0; k = previous[k]) in[k] = true;
    return in;
}

}  // namespace

Rect ShownViews::everywhere() {
    constexpr double kFar = 1e9;
    return Rect(-kFar, -kFar, 2 * kFar, 2 * kFar);
}

int ShownViews::add(const ui::View& view, int parent, Rect area, std::size_t digest) {
    entries_.push_back({std::weak_ptr<const void>(view.weak_from_this()), &view, parent, area, digest});
    return static_cast<int>(entries_.size()) - 1;
}

std::vector<Rect> ShownViews::changedAreas(const ShownViews& before, const ShownViews& after) {
    const auto& was = before.entries_;
    const auto& now = after.entries_;
    // The same view, not another one made since at the address of one that went.
    auto same = [](const Entry& a, const Entry& b) {
        return a.address == b.address && !a.view.owner_before(b.view) && !b.view.owner_before(a.view);
    };
    std::unordered_map<const void*, int> earlier;
    earlier.reserve(was.size());
    for (int i = 0; i < static_cast<int>(was.size()); ++i) earlier.emplace(was[i].address, i);

    std::vector<int> match(now.size(), -1);  // for each view now, its index before (-1: new)
    std::vector<bool> kept(was.size(), false);
    for (std::size_t i = 0; i < now.size(); ++i) {
        auto it = earlier.find(now[i].address);
        if (it != earlier.end() && same(was[it->second], now[i])) {
            match[i] = it->second;
            kept[it->second] = true;
        }
    }

    std::vector<Rect> areas;
    auto changedBoth = [&](const Entry& b, const Entry& a) {
        areas.push_back(b.area);
        areas.push_back(a.area);
    };
    // Siblings that were siblings before too, by their superview now (-1: the roots).
    std::unordered_map<int, std::vector<int>> siblings;
    for (std::size_t i = 0; i < now.size(); ++i) {
        const Entry& a = now[i];
        const int j = match[i];
        if (j < 0) {
            areas.push_back(a.area);
            continue;
        }
        const Entry& b = was[j];
        const int parentBefore = a.parent < 0 ? -1 : match[a.parent];
        const bool moved = (a.parent < 0) != (b.parent < 0) || (a.parent >= 0 && parentBefore != b.parent);
        if (moved || a.area != b.area || a.digest != b.digest) changedBoth(b, a);
        if (!moved) siblings[a.parent].push_back(static_cast<int>(i));
    }
    for (std::size_t j = 0; j < was.size(); ++j)
        if (!kept[j]) areas.push_back(was[j].area);
    auto descends = [&](int view, int ancestor) {
        for (int p = now[view].parent; p >= 0; p = now[p].parent)
            if (p == ancestor) return true;
        return false;
    };
    // Views restacked among the siblings they kept: what covers what may differ wherever they or
    // their subviews lie. The siblings that kept their order are the most that can be kept in
    // order; the others moved.
    for (const auto& kin : siblings) {
        const std::vector<int>& group = kin.second;
        std::vector<int> order(group.size());
        for (std::size_t k = 0; k < group.size(); ++k) order[k] = match[group[k]];
        if (std::is_sorted(order.begin(), order.end())) continue;
        const std::vector<bool> stayed = longestIncreasing(order);
        for (std::size_t k = 0; k < group.size(); ++k) {
            if (stayed[k]) continue;
            const int i = group[k];
            for (int d = i; d < static_cast<int>(now.size()) && (d == i || descends(d, i)); ++d) {
                areas.push_back(now[d].area);
                if (match[d] >= 0) areas.push_back(was[match[d]].area);
            }
        }
    }
    areas.erase(std::remove_if(areas.begin(), areas.end(), [](const Rect& r) { return r.isEmpty(); }), areas.end());
    if (areas.size() > kMostAreas) areas = {boundingBox(areas)};
    return areas;
}

bool touches(const Rect& area, const Rect& probe) {
    if (probe.width() <= 0 && probe.height() <= 0) return area.contains(probe.origin);
    return probe.minX() < area.maxX() && area.minX() < probe.maxX() && probe.minY() < area.maxY() &&
           area.minY() < probe.maxY();
}

}  // namespace platform::display
