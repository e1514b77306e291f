#include "platform/display/ViewTreeSnapshot.h"

#include <algorithm>
#include <regex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Base64.h"
#include "platform/media/CapturePreviewLayer.h"
#include "platform/media/CaptureSession.h"
#include "platform/support/ProgressOverlay.h"
#include "platform/support/TooltipBubbleView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace platform::display {

using nlohmann::json;
using namespace platform::ui;

namespace {

// Pictures made from bytes travel inside the snapshot; larger ones show as a placeholder.
constexpr std::size_t kMaxInlinePicture = 256 * 1024;

// The web views snapshots have named, by reference (main thread only).
struct WebViewRefs {
    std::vector<std::pair<std::weak_ptr<web::WebView>, std::uint64_t>> known;
    std::uint64_t next = 0;

    std::uint64_t refOf(web::WebView& view) {
        known.erase(std::remove_if(known.begin(), known.end(), [](const auto& k) { return k.first.expired(); }), known.end());
        for (const auto& [weak, ref] : known)
            if (weak.lock().get() == &view) return ref;
        known.emplace_back(std::static_pointer_cast<web::WebView>(view.shared_from_this()), ++next);
        return next;
    }
    std::shared_ptr<web::WebView> find(std::uint64_t ref) const {
        for (const auto& [weak, r] : known)
            if (r == ref) return weak.lock();
        return nullptr;
    }
};

WebViewRefs& webViewRefs() {
    static auto* refs = new WebViewRefs;
    return *refs;
}

double rounded(double v) { return std::round(v * 100) / 100; }

json rect(const Rect& r) { return json::array({rounded(r.x()), rounded(r.y()), rounded(r.width()), rounded(r.height())}); }

json color(const Color& c) { return c.hexString(); }

json font(const Font& f) {
    return json{{"name", f.name}, {"size", rounded(f.pointSize)}, {"system", f.isSystem()}, {"fallback", f.fallback},
                {"bold", f.name == Font::kBoldSystemName}};
}

const char* alignment(TextAlignment a) {
    switch (a) {
        case TextAlignment::Center: return "center";
        case TextAlignment::Right: return "right";
        case TextAlignment::Justified: return "justify";
        case TextAlignment::Left:
        case TextAlignment::Natural: break;
    }
    return "left";
}

const char* contentMode(ContentMode m) {
    switch (m) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return "fill";
        case ContentMode::ScaleAspectFit: return "contain";
        case ContentMode::ScaleAspectFill: return "cover";
        case ContentMode::Center: return "center";
        case ContentMode::Top: return "top";
        case ContentMode::Bottom: return "bottom";
        case ContentMode::Left: return "left";
        case ContentMode::Right: return "right";
    }
    return "fill";
}

// An image: by name (the page draws its own picture for each name), what was drawn into it, or
// its bytes.
json image(const std::shared_ptr<Image>& img, const Color& tint) {
    json out{{"size", json::array({rounded(img->size().width), rounded(img->size().height)})}};
    if (img->isTemplate()) out["tint"] = color(tint);
    if (!img->name().empty()) {
        out["name"] = img->name();
    } else if (!img->drawnContents().empty()) {
        out["drawn"] = img->drawnContents();
    } else {
        auto png = img->pngData();
        if (png.size() <= kMaxInlinePicture) out["data"] = "data:image/png;base64," + foundation::Base64::encode(png);
    }
    return out;
}

json runs(const AttributedString& text) {
    json out = json::array();
    for (const auto& run : text.runs()) {
        json r{{"start", run.range.location}, {"length", run.range.length}};
        if (run.foregroundColor) r["color"] = color(*run.foregroundColor);
        if (run.font) r["font"] = font(*run.font);
        if (run.underlineStyle && *run.underlineStyle != UnderlineStyleNone) {
            r["underline"] = true;
            if (run.underlineColor) r["underlineColor"] = color(*run.underlineColor);
        }
        out.push_back(std::move(r));
    }
    return out;
}

json label(const Label& l) {
    json out{{"text", l.text()}, {"color", color(l.textColor())}, {"font", font(l.font())},
             {"align", alignment(l.textAlignment())}, {"lines", l.numberOfLines()}};
    if (l.attributedText() && !l.attributedText()->runs().empty()) out["runs"] = runs(*l.attributedText());
    return out;
}

const char* borderStyle(TextBorderStyle b) {
    switch (b) {
        case TextBorderStyle::Line: return "line";
        case TextBorderStyle::Bezel: return "bezel";
        case TextBorderStyle::RoundedRect: return "rounded";
        case TextBorderStyle::None: break;
    }
    return "none";
}

json field(TextField& f) {
    std::string shown = f.text();
    if (f.isSecureTextEntry()) {
        shown.clear();
        for (std::size_t i = Text::graphemeCount(f.text()); i > 0; --i) shown += "\u2022";
    }
    json out{{"text", shown},
             {"secure", f.isSecureTextEntry()},
             {"placeholder", f.attributedPlaceholder() ? f.attributedPlaceholder()->string() : f.placeholder()},
             {"color", color(f.textColor())},
             {"font", font(f.font())},
             {"align", alignment(f.textAlignment())},
             {"border", borderStyle(f.borderStyle())},
             {"editing", f.isFirstResponder()},
             {"enabled", f.isEnabled()},
             {"tint", color(f.tintColor())}};
    if (f.attributedPlaceholder() && !f.attributedPlaceholder()->runs().empty()) {
        auto first = f.attributedPlaceholder()->attributesAt(0);
        if (first.foregroundColor) out["placeholderColor"] = color(*first.foregroundColor);
    }
    return out;
}

const char* accessory(TableViewCell::AccessoryType a) {
    switch (a) {
        case TableViewCell::AccessoryType::DisclosureIndicator: return "disclosure";
        case TableViewCell::AccessoryType::DetailDisclosureButton: return "detail-disclosure";
        case TableViewCell::AccessoryType::Checkmark: return "checkmark";
        case TableViewCell::AccessoryType::DetailButton: return "detail";
        case TableViewCell::AccessoryType::None: break;
    }
    return "none";
}

// What a view of a known kind shows beyond its frame and layer.
void describeKind(View& v, json& node) {
    if (auto* f = dynamic_cast<TextField*>(&v)) {
        node["field"] = field(*f);
    } else if (auto* l = dynamic_cast<Label*>(&v)) {
        node["label"] = label(*l);
    } else if (auto* iv = dynamic_cast<ImageView*>(&v)) {
        json out{{"mode", contentMode(v.contentMode())}};
        if (auto img = iv->image()) out["image"] = image(img, v.tintColor());
        node["imageView"] = std::move(out);
    } else if (auto* b = dynamic_cast<Button*>(&v)) {
        json out{{"title", b->currentTitle()}, {"enabled", b->isEnabled()}, {"selected", b->isSelected()}};
        if (auto bg = b->backgroundImageForState(b->state())) out["backgroundImage"] = image(bg, v.tintColor());
        node["button"] = std::move(out);
    } else if (auto* bar = dynamic_cast<NavigationBar*>(&v)) {
        json out{{"title", bar->shownTitle()}, {"translucent", bar->isTranslucent()}};
        if (auto tint = bar->barTintColor()) out["barTint"] = color(*tint);
        if (auto attributes = bar->titleTextAttributes()) {
            if (attributes->foregroundColor) out["titleColor"] = color(*attributes->foregroundColor);
            if (attributes->font) out["titleFont"] = font(*attributes->font);
        }
        node["navigationBar"] = std::move(out);
    } else if (auto* web = dynamic_cast<web::WebView*>(&v)) {
        json out{{"html", web->htmlString().value_or("")}, {"ref", webViewRefs().refOf(*web)}, {"load", web->loadCount()}};
        const auto& scroll = web->scrollView();
        out["offset"] = json::array({rounded(scroll->contentOffset().x), rounded(scroll->contentOffset().y)});
        out["content"] = json::array({rounded(scroll->contentSize().width), rounded(scroll->contentSize().height)});
        out["scrolls"] = scroll->isScrollEnabled();
        // The page runs no script of the app's but this one effect: the text size it asks the
        // body for (as "...style.webkitTextSizeAdjust= '250%'"), the last one asked.
        static const std::regex textSize(R"(webkitTextSizeAdjust\s*=\s*['"](\d{1,4})%['"])");
        const auto& scripts = web->evaluatedScripts();
        for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) {
            std::smatch m;
            if (std::regex_search(*it, m, textSize)) {
                out["textSize"] = std::stoi(m[1].str());
                break;
            }
        }
        node["web"] = std::move(out);
    } else if (auto* hud = dynamic_cast<support::ProgressOverlay*>(&v)) {
        // The spinner sits at the top of the bezel, above the label.
        constexpr double kSpinner = 37, kPadding = 20;
        Rect bezel = hud->bezelView()->frame();
        const char* mode = "spinner";
        if (hud->mode() == support::ProgressOverlay::Mode::Text) mode = "text";
        else if (hud->mode() == support::ProgressOverlay::Mode::Determinate ||
                 hud->mode() == support::ProgressOverlay::Mode::AnnularDeterminate)
            mode = "progress";
        node["progress"] = json{{"mode", mode},
                                {"value", hud->progress()},
                                {"spinner", rect(Rect(bezel.midX() - kSpinner / 2, bezel.minY() + kPadding, kSpinner, kSpinner))}};
    } else if (auto* bubble = dynamic_cast<support::TooltipBubbleView*>(&v)) {
        Point tip = bubble->pointerTip();
        node["tooltip"] = json{{"tip", json::array({rounded(tip.x - v.frame().x()), rounded(tip.y - v.frame().y())})},
                               {"direction", bubble->pointDirection() == support::TooltipBubbleView::PointDirection::Up ? "up" : "down"}};
    } else if (dynamic_cast<media::CapturePreviewLayer*>(&v)) {
        node["camera"] = true;
    } else if (auto* cell = dynamic_cast<TableViewCell*>(&v)) {
        node["cell"] = json{{"accessory", accessory(cell->accessoryType())}, {"selected", cell->isSelected()}};
    }
    if (auto* scroll = dynamic_cast<ScrollView*>(&v)) {
        node["clips"] = true;
        node["scroll"] = json{{"offset", json::array({rounded(scroll->contentOffset().x), rounded(scroll->contentOffset().y)})},
                              {"content", json::array({rounded(scroll->contentSize().width), rounded(scroll->contentSize().height)})},
                              {"enabled", scroll->isScrollEnabled()}};
    }
}

bool shown(const View& v) { return !v.isHidden() && v.alpha() > 0.01; }

json describe(View& v, Point parentContentOrigin) {
    Rect f = v.frame();
    json node{{"class", v.className()},
              {"frame", rect(Rect(f.x() - parentContentOrigin.x, f.y() - parentContentOrigin.y, f.width(), f.height()))}};
    if (v.alpha() < 1) node["alpha"] = rounded(v.alpha());
    if (auto bg = v.backgroundColor(); bg && bg->alpha255() > 0) node["background"] = color(*bg);
    const Layer& layer = v.layer();
    if (layer.cornerRadius > 0) {
        node["cornerRadius"] = rounded(layer.cornerRadius);
        if (layer.maskedCorners != CornerAll) node["corners"] = layer.maskedCorners;
    }
    if (layer.borderWidth > 0)
        node["border"] = json{{"width", rounded(layer.borderWidth)},
                              {"color", color(layer.borderColor.value_or(Color::black()))}};
    if (layer.shadowOpacity > 0 && layer.shadowColor)
        node["shadow"] = json{{"color", color(*layer.shadowColor)},
                              {"opacity", rounded(layer.shadowOpacity)},
                              {"radius", rounded(layer.shadowRadius)}};
    if (layer.masksToBounds) node["clips"] = true;
    if (layer.opacity < 1) node["alpha"] = rounded(node.value("alpha", 1.0) * layer.opacity);
    if (!v.transform().isIdentity()) {
        auto t = v.transform();
        node["transform"] = json::array({t.a, t.b, t.c, t.d, t.tx, t.ty});
    }
    if (!v.accessibilityIdentifier().empty()) node["id"] = v.accessibilityIdentifier();
    if (!v.isUserInteractionEnabled()) node["noTouch"] = true;
    describeKind(v, node);

    json children = json::array();
    Point origin = v.bounds().origin;
    for (const auto& s : v.subviews())
        if (s && shown(*s)) children.push_back(describe(*s, origin));
    if (!children.empty()) node["children"] = std::move(children);
    return node;
}

}  // namespace

void ViewTreeSnapshot::layOutShown() {
    auto& app = Application::shared();
    auto window = app.keyWindow();
    if (!window || window->isHidden()) return;
    window->layoutIfNeeded();
    for (const auto& alert : app.visibleAlertViews())
        if (alert && alert->window() == window && shown(*alert)) alert->layoutIfNeeded();
}

std::shared_ptr<web::WebView> ViewTreeSnapshot::webViewWithRef(std::uint64_t ref) { return webViewRefs().find(ref); }

std::string ViewTreeSnapshot::take() {
    auto& app = Application::shared();
    Rect screen = Screen::main().bounds();
    json out{{"screen", json{{"width", rounded(screen.width())}, {"height", rounded(screen.height())}}},
             {"badge", app.applicationIconBadgeNumber()},
             {"camera", !media::CaptureSession::runningSessions().empty()},
             {"ignoring", app.isIgnoringInteractionEvents()}};

    auto window = app.keyWindow();
    json alerts = json::array();
    layOutShown();
    if (window && !window->isHidden()) {
        out["window"] = describe(*window, Point{});
        for (const auto& alert : app.visibleAlertViews()) {
            if (!alert || alert->window() != window || !shown(*alert)) continue;
            alerts.push_back(describe(*alert, Point{}));
        }
    } else {
        out["window"] = nullptr;
    }
    out["alertViews"] = std::move(alerts);
    auto responder = View::currentFirstResponder();
    out["editing"] = responder && std::dynamic_pointer_cast<TextField>(responder) != nullptr;
    return out.dump();
}

}  // namespace platform::display
