/*
 * Declares the side-menu row cell, which reaches its subviews through six weak outlets. Its nib
 * factory fills these outlets and its branding step reads them. Each getter locks its weak
 * pointer, so it returns null when the outlet was never set or the view has been released. Every
 * caller therefore has to check what it gets back.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bundle.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace zephal {

// A row of a side menu (nib "SideMenuCustomCell"): icon, title, a bar above and below, and a
// notification counter. Woken from its nib it applies the branding colours
// (setBrandableAssets): title level 5, both bars level 6, the counter's background level 8.
class SideMenuCustomCell : public platform::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    // Returns the same name the factory is registered under, so the class and its nib agree.
    std::string className() const override { return "SideMenuCustomCell"; }

    // Adds this row's builder to the given bundle under the name "SideMenuCustomCell".
    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    void awakeFromNib() override;
    // Public and free of side effects beyond setting colours, so calling it again reapplies the
    // current branding levels.
    void setBrandableAssets();

    // Each getter returns a locked shared pointer, or null once the view is gone; holding the
    // result keeps the view alive only for the caller's scope.
    std::shared_ptr<platform::ui::ImageView> imageviewSideMenuIcon() const { return imageviewSideMenuIcon_.lock(); }
    std::shared_ptr<platform::ui::Label> labelSideMenuTitle() const { return labelSideMenuTitle_.lock(); }
    std::shared_ptr<platform::ui::Label> labelBottomBar() const { return labelBottomBar_.lock(); }
    std::shared_ptr<platform::ui::Label> labelTopBar() const { return labelTopBar_.lock(); }
    std::shared_ptr<platform::ui::View> notificationBackgroundView() const { return notificationBackgroundView_.lock(); }
    std::shared_ptr<platform::ui::Label> notificationCounterLabel() const { return notificationCounterLabel_.lock(); }
    // Each setter stores a weak reference, so ownership stays with the caller's shared pointer or
    // the view hierarchy.
    void setImageviewSideMenuIcon(const std::shared_ptr<platform::ui::ImageView>& v) { imageviewSideMenuIcon_ = v; }
    void setLabelSideMenuTitle(const std::shared_ptr<platform::ui::Label>& v) { labelSideMenuTitle_ = v; }
    void setLabelBottomBar(const std::shared_ptr<platform::ui::Label>& v) { labelBottomBar_ = v; }
    void setLabelTopBar(const std::shared_ptr<platform::ui::Label>& v) { labelTopBar_ = v; }
    void setNotificationBackgroundView(const std::shared_ptr<platform::ui::View>& v) { notificationBackgroundView_ = v; }
    void setNotificationCounterLabel(const std::shared_ptr<platform::ui::Label>& v) { notificationCounterLabel_ = v; }

private:
    // Weak on purpose: an empty pointer means the outlet is unset or its view has been released,
    // never a dangling one.
    std::weak_ptr<platform::ui::ImageView> imageviewSideMenuIcon_;
    std::weak_ptr<platform::ui::Label> labelSideMenuTitle_;
    std::weak_ptr<platform::ui::Label> labelBottomBar_;
    std::weak_ptr<platform::ui::Label> labelTopBar_;
    std::weak_ptr<platform::ui::View> notificationBackgroundView_;
    std::weak_ptr<platform::ui::Label> notificationCounterLabel_;
};

}  // namespace zephal
