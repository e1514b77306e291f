/*
 * Creates constraint records and asks views for layout when a constant changes. Views are held
 * weakly, so a constraint never keeps its views alive. Its description shows "nil" once the first
 * view is gone.
 */
#include "platform/ui/LayoutConstraint.h"

#include "platform/ui/View.h"

namespace platform::ui {

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<View>& item, Attribute attribute,
                                                         Relation relation, const std::shared_ptr<View>& toItem,
                                                         Attribute toAttribute, double multiplier, double constant) {
    auto c = std::make_shared<LayoutConstraint>();
    c->first_ = item;
    c->firstAttr_ = attribute;
    c->relation_ = relation;
    c->second_ = toItem;
    c->secondAttr_ = toAttribute;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::constant(const std::shared_ptr<View>& item, Attribute attribute,
                                                             double constant) {
    // A constant constraint has no second item, NotAnAttribute and multiplier 1.
    return make(item, attribute, Relation::Equal, nullptr, Attribute::NotAnAttribute, 1, constant);
}

// While the first view is alive, both its superview and the view itself are marked for layout.
// Once the view is gone, only the value changes.
void LayoutConstraint::setConstant(double value) {
    constant_ = value;
    if (auto v = first_.lock()) {
        if (auto s = v->superview()) s->setNeedsLayout();
        v->setNeedsLayout();
    }
}

std::string LayoutConstraint::description() const {
    // Indexed by Attribute's declared order, so this list must stay in step with the enum.
    static const char* names[] = {"none", "left", "right", "top", "bottom", "leading", "trailing", "width", "height", "centerX", "centerY"};
    auto v = first_.lock();
    return "<LayoutConstraint " + std::string(v ? v->className() : "nil") + "." + names[static_cast<int>(firstAttr_)] +
           " = " + std::to_string(constant_) + ">";
}

}  // namespace platform::ui
