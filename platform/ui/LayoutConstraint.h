#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::ui {

class View;

// A layout constraint as an object with a settable constant. There is no solver: layouts are
// frames; constraints record what the code asks for (width, height, leading space...).
class LayoutConstraint : public foundation::Object {
public:
    enum class Attribute { NotAnAttribute, Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY };
    enum class Relation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& item, Attribute attribute,
                                                  Relation relation, const std::shared_ptr<View>& toItem,
                                                  Attribute toAttribute, double multiplier, double constant);
    // "item.attribute == constant" (a width or a height).
    static std::shared_ptr<LayoutConstraint> constant(const std::shared_ptr<View>& item, Attribute attribute, double constant);

    std::string className() const override { return "LayoutConstraint"; }
    std::string description() const override;

    std::shared_ptr<View> firstItem() const { return first_.lock(); }
    std::shared_ptr<View> secondItem() const { return second_.lock(); }
    Attribute firstAttribute() const { return firstAttr_; }
    Attribute secondAttribute() const { return secondAttr_; }
    Relation relation() const { return relation_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    // Changing the constant asks the first item's superview (or the item) for a layout pass.
    void setConstant(double value);
    bool isActive() const { return active_; }
    void setActive(bool active) { active_ = active; }
    double priority() const { return priority_; }
    void setPriority(double p) { priority_ = p; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }

private:
    std::weak_ptr<View> first_, second_;
    Attribute firstAttr_ = Attribute::NotAnAttribute, secondAttr_ = Attribute::NotAnAttribute;
    Relation relation_ = Relation::Equal;
    double multiplier_ = 1, constant_ = 0, priority_ = 1000;
    bool active_ = true;
    std::string identifier_;
};

}  // namespace platform::ui
