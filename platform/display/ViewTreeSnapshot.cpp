/*
 * Writes the key window and the alert views shown on it as one JSON text for the display's page.
 * When given a ShownViews, it also records each shown view's screen area and a digest of its own
 * part of that text. take lays the shown views out first. describe then walks each tree depth
 * first, writing a view's own members before its children and passing each child a Placement with
 * its screen origin, clip and transform state. Text fields and web views get numeric refs from one
 * process-wide registry, and webViewWithRef and fieldWithRef resolve those refs back to views that
 * still exist. The registry has no lock, so every caller must stay on one thread.
 */
#include "platform/display/ViewTreeSnapshot.h"

#include "platform/display/ShownViews.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <regex>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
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

using namespace platform::ui;

namespace {

// Pictures made from bytes travel inside the snapshot; larger ones show as a placeholder.
constexpr std::size_t kMaxInlinePicture = 256 * 1024;

// The web views and text fields snapshots have named, by reference (main thread only).
struct ViewRefs {
    // Each view named so far, with its ref. The weak pointer lets a view that went drop out
    // without being kept alive.
    std::vector<std::pair<std::weak_ptr<View>, std::uint64_t>> known;
    // The last ref handed out. Refs count up from 1 and are not reused, so the ref of a view that
    // went names no later view.
    std::uint64_t next = 0;

    // Prunes expired entries, then looks the view up by address among the live ones. An unknown
    // view is registered through shared_from_this, so it must already be owned by a shared_ptr.
    // Each call scans the whole list.
    std::uint64_t refOf(View& view) {
        known.erase(std::remove_if(known.begin(), known.end(), [](const auto& k) { return k.first.expired(); }), known.end());
        for (const auto& [weak, ref] : known)
            if (weak.lock().get() == &view) return ref;
        known.emplace_back(std::static_pointer_cast<View>(view.shared_from_this()), ++next);
        return next;
    }
    // Null when no entry has the ref, or when its view has gone but has not been pruned yet.
    std::shared_ptr<View> find(std::uint64_t ref) const {
        for (const auto& [weak, r] : known)
            if (r == ref) return weak.lock();
        return nullptr;
    }
};

// Built on first use and never destroyed, so the process has one registry and no destruction order
// for it at exit.
ViewRefs& viewRefs() {
    static auto* refs = new ViewRefs;
    return *refs;
}

// Rounds to hundredths, halves away from zero: 3.14159 gives 3.14, and -0.004 gives -0.0.
double rounded(double v) { return std::round(v * 100) / 100; }

// A whole number of hundredths below 10,000 in size (a rounded position, size or alpha) as its
// digits, a point and one or two decimals: the very text std::to_chars gives for it, without its
// general search for the shortest form. False for any other number.
bool appendHundredths(std::string& text, double v) {
    // A NaN fails this comparison too, so it also returns false.
    if (!(std::fabs(v) < 10000)) return false;
    const long long count = std::llround(v * 100);
    // Only values already at hundredths pass. 1.5 gives a count of 150 and reads back as 1.5, but
    // 0.1234 gives 12, which reads back as 0.12 and differs.
    if (static_cast<double>(count) / 100 != v) return false;
    const auto magnitude = static_cast<unsigned long long>(count < 0 ? -count : count);
    char buffer[24];
    char* end = buffer;
    // signbit, not the count, decides the minus sign. -0.0 therefore writes "-0.0", as the general
    // path would, and -0.5 (count -50) keeps its sign.
    if (std::signbit(v)) *end++ = '-';
    end = std::to_chars(end, buffer + sizeof buffer, magnitude / 100).ptr;
    *end++ = '.';
    // The tenths digit is always written and the hundredths digit only when it is not zero: 150
    // gives "1.5", 105 gives "1.05" and 300 gives "3.0".
    const auto cents = static_cast<int>(magnitude % 100);
    *end++ = static_cast<char>('0' + cents / 10);
    if (cents % 10 != 0) *end++ = static_cast<char>('0' + cents % 10);
    text.append(buffer, static_cast<std::size_t>(end - buffer));
    return true;
}

// A number's JSON text: the shortest that reads back as the same double, with ".0" after a whole
// number so that it stays a floating-point one for a reader that tells them apart; null for a
// number that is not finite.
void appendNumber(std::string& text, double v) {
    if (!std::isfinite(v)) {
        text += "null";
        return;
    }
    // This fast path covers the rounded numbers most members hold; other numbers fall through to
    // the general form.
    if (appendHundredths(text, v)) return;
    char buffer[32];
    // With no format given, to_chars writes the shortest text that reads back as the same double.
    // No double's text comes near 32 bytes.
    auto [last, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string_view written(buffer, static_cast<std::size_t>(last - buffer));
    text += written;
    // A whole number such as 3 comes out as "3" and gets ".0". An exponent form such as "1e+20"
    // already reads as floating point.
    if (written.find_first_of(".eEn") == std::string_view::npos) text += ".0";
}

// The snapshot is written straight into its text, member by member: a tree of JSON values built
// first and then written out cost several times the writing alone, on every look at the window.
class Writer {
public:
    std::string text;

    Writer& begin() { return open('{'); }
    Writer& end() { return close('}'); }
    Writer& beginArray() { return open('['); }
    Writer& endArray() { return close(']'); }

    // The name of the next member of the object under way: one of this file's names, plain
    // ASCII that needs no escape.
    Writer& key(std::string_view name) {
        // Writes a comma unless this is the object's first member. Setting fresh_ then stops the
        // value that follows from adding a comma of its own.
        if (!fresh_) text += ',';
        text += '"';
        text.append(name);
        text.append("\":", 2);
        fresh_ = true;
        return *this;
    }

    Writer& value(std::string_view v) {
        separate();
        string(v);
        return *this;
    }
    Writer& value(const char* v) { return value(std::string_view(v)); }
    Writer& value(const std::string& v) { return value(std::string_view(v)); }
    Writer& value(bool v) {
        separate();
        text += v ? "true" : "false";
        return *this;
    }
    Writer& value(double v) {
        separate();
        appendNumber(text, v);
        return *this;
    }
    // Integers of any width are written as plain digits. bool is excluded so that it keeps its own
    // overload instead of writing 0 or 1.
    template <class Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, int> = 0>
    Writer& value(Integer v) {
        separate();
        text += std::to_string(v);
        return *this;
    }
    Writer& null() {
        separate();
        text += "null";
        return *this;
    }

private:
    // A nested object or array is one value of its container, hence separate first. Its own first
    // member then needs no comma.
    Writer& open(char c) {
        separate();
        text += c;
        fresh_ = true;
        return *this;
    }
    // The container just closed is a finished value, so whatever follows it in the outer container
    // takes a comma.
    Writer& close(char c) {
        text += c;
        fresh_ = false;
        return *this;
    }
    // A comma before every member or element but the first of its object or array.
    void separate() {
        if (!fresh_) text += ',';
        fresh_ = false;
    }
    // A string's JSON text. Printable ASCII without quotes or backslashes, most of what a screen
    // shows, stands as it is; anything else is escaped by the JSON library, which shows a byte
    // that is no part of valid UTF-8 as U+FFFD.
    void string(std::string_view s) {
        // DEL (0x7F) counts as plain, since JSON requires escapes only below 0x20 and for the
        // quote and the backslash.
        const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
        });
        if (plain) {
            text += '"';
            text.append(s);
            text += '"';
            return;
        }
        // An indent of -1 gives a single line. ensure_ascii false leaves valid non-ASCII UTF-8
        // unescaped, and replace keeps invalid bytes from throwing.
        text += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    // True right after an opening bracket or a key: the next value or member then needs no comma.
    bool fresh_ = true;
};

// Both numbers go through rounded, so they take appendNumber's hundredths path.
void pair(Writer& w, double a, double b) { w.beginArray().value(rounded(a)).value(rounded(b)).endArray(); }

// Written as [x, y, width, height], each rounded to hundredths.
void rect(Writer& w, const Rect& r) {
    w.beginArray().value(rounded(r.x())).value(rounded(r.y())).value(rounded(r.width())).value(rounded(r.height())).endArray();
}

void color(Writer& w, const Color& c) { w.value(c.hexString()); }

void font(Writer& w, const Font& f) {
    w.begin();
    // bold is true only for the bold system font, matched by name. Any other bold face reads as
    // false.
    w.key("bold").value(f.name == Font::kBoldSystemName);
    w.key("fallback").value(f.fallback);
    w.key("name").value(f.name);
    w.key("size").value(rounded(f.pointSize));
    w.key("system").value(f.isSystem());
    w.end();
}

// Natural reads as left, and so does any value the switch does not name.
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

// Redraw shows as fill, the same as ScaleToFill.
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
void image(Writer& w, const std::shared_ptr<Image>& img, const Color& tint) {
    w.begin();
    // A name wins over drawn contents, and drawn contents win over bytes. An image with neither,
    // whose PNG is over the limit, gets no source member, only its size.
    if (!img->name().empty()) {
        w.key("name").value(img->name());
    } else if (!img->drawnContents().empty()) {
        w.key("drawn").value(img->drawnContents());
    } else {
        auto png = img->pngData();
        // The limit applies to the PNG bytes before base64, which makes them about a third larger.
        if (png.size() <= kMaxInlinePicture) w.key("data").value("data:image/png;base64," + foundation::Base64::encode(png));
    }
    w.key("size");
    pair(w, img->size().width, img->size().height);
    // Only template images carry a tint, and it comes from the view that shows them.
    if (img->isTemplate()) color(w.key("tint"), tint);
    w.end();
}

// Each run writes its start and length as its range gives them, plus only the attributes it sets.
void runs(Writer& w, const AttributedString& text) {
    w.beginArray();
    for (const auto& run : text.runs()) {
        w.begin();
        if (run.foregroundColor) color(w.key("color"), *run.foregroundColor);
        if (run.font) font(w.key("font"), *run.font);
        w.key("length").value(run.range.length);
        w.key("start").value(run.range.location);
        // An underline style set to none writes nothing, just as no style does.
        if (run.underlineStyle && *run.underlineStyle != UnderlineStyleNone) {
            w.key("underline").value(true);
            if (run.underlineColor) color(w.key("underlineColor"), *run.underlineColor);
        }
        w.end();
    }
    w.endArray();
}

void label(Writer& w, const Label& l) {
    w.begin();
    w.key("align").value(alignment(l.textAlignment()));
    color(w.key("color"), l.textColor());
    font(w.key("font"), l.font());
    w.key("lines").value(l.numberOfLines());
    // runs is written only for attributed text with at least one run; text is written either way.
    if (l.attributedText() && !l.attributedText()->runs().empty()) runs(w.key("runs"), *l.attributedText());
    w.key("text").value(l.text());
    w.end();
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

void field(Writer& w, TextField& f) {
    // A secure field never sends its text. It sends one bullet per grapheme instead, so a
    // four-grapheme entry gives four bullets whatever its byte count.
    std::string shown = f.text();
    if (f.isSecureTextEntry()) {
        shown.clear();
        for (std::size_t i = Text::graphemeCount(f.text()); i > 0; --i) shown += "\u2022";
    }
    w.begin();
    w.key("align").value(alignment(f.textAlignment()));
    w.key("border").value(borderStyle(f.borderStyle()));
    color(w.key("color"), f.textColor());
    w.key("editing").value(f.isFirstResponder());
    w.key("enabled").value(f.isEnabled());
    font(w.key("font"), f.font());
    // Asking registers the field, and a later input can name it by this ref through fieldWithRef.
    w.key("ref").value(viewRefs().refOf(f));
    // The attributed placeholder's plain string wins over the plain placeholder. Its colour comes
    // only from the attributes at its first character.
    w.key("placeholder").value(f.attributedPlaceholder() ? f.attributedPlaceholder()->string() : f.placeholder());
    if (f.attributedPlaceholder() && !f.attributedPlaceholder()->runs().empty()) {
        auto first = f.attributedPlaceholder()->attributesAt(0);
        if (first.foregroundColor) color(w.key("placeholderColor"), *first.foregroundColor);
    }
    w.key("secure").value(f.isSecureTextEntry());
    w.key("text").value(shown);
    color(w.key("tint"), f.tintColor());
    w.end();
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

// The kinds of view a snapshot tells apart, the first that applies in this order; and whether the
// view is a scroll view besides.
enum class Kind : std::uint8_t { Other, TextField, Label, ImageView, Button, NavigationBar, Web, Progress, Tooltip, Camera, Cell };
struct KindOf {
    Kind kind = Kind::Other;
    bool scroll = false;
};

// The first cast that succeeds decides, so a class deriving from two of these kinds takes the
// earlier one. scroll is tested separately and can accompany any kind.
KindOf classify(View& v) {
    KindOf k;
    if (dynamic_cast<TextField*>(&v)) k.kind = Kind::TextField;
    else if (dynamic_cast<Label*>(&v)) k.kind = Kind::Label;
    else if (dynamic_cast<ImageView*>(&v)) k.kind = Kind::ImageView;
    else if (dynamic_cast<Button*>(&v)) k.kind = Kind::Button;
    else if (dynamic_cast<NavigationBar*>(&v)) k.kind = Kind::NavigationBar;
    else if (dynamic_cast<web::WebView*>(&v)) k.kind = Kind::Web;
    else if (dynamic_cast<support::ProgressOverlay*>(&v)) k.kind = Kind::Progress;
    else if (dynamic_cast<support::TooltipBubbleView*>(&v)) k.kind = Kind::Tooltip;
    else if (dynamic_cast<media::CapturePreviewLayer*>(&v)) k.kind = Kind::Camera;
    else if (dynamic_cast<TableViewCell*>(&v)) k.kind = Kind::Cell;
    k.scroll = dynamic_cast<ScrollView*>(&v) != nullptr;
    return k;
}

// A view's kind depends on its class alone, so each class is classified once (per thread): a
// look at the window meets the same few classes every time.
KindOf kindOf(View& v) {
    // Keyed by the view's dynamic type. try_emplace inserts a default entry only the first time,
    // and classify then fills it.
    thread_local std::unordered_map<std::type_index, KindOf> known;
    auto [it, fresh] = known.try_emplace(std::type_index(typeid(v)));
    if (fresh) it->second = classify(v);
    return it->second;
}

// The text size a web view's page asks its body for (as "...style.webkitTextSizeAdjust= '250%'"),
// the last one asked. A script is matched once; a look meets the same scripts again.
std::optional<int> textSizeAsked(const std::vector<std::string>& scripts) {
    static constexpr std::string_view kProperty = "webkitTextSizeAdjust";
    // \d{1,4} caps the number at 9999, so stoi cannot overflow.
    static const std::regex textSize(R"(webkitTextSizeAdjust\s*=\s*['"](\d{1,4})%['"])");
    thread_local std::string lastScript;
    thread_local std::optional<int> lastAsked;
    // Scripts are searched from the last one back. A script that names the property but does not
    // match does not end the search, because an earlier one may still ask for a size.
    for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) {
        if (it->find(kProperty) == std::string::npos) continue;
        // Only the last script matched is cached. A different script is matched afresh and
        // replaces it.
        if (*it != lastScript) {
            std::smatch m;
            lastAsked = std::regex_search(*it, m, textSize) ? std::optional<int>(std::stoi(m[1].str())) : std::nullopt;
            lastScript = *it;
        }
        if (lastAsked) return lastAsked;
    }
    return std::nullopt;
}

// What a view of a known kind shows beyond its frame and layer.
void describeKind(View& v, KindOf kind, Writer& w) {
    // The member's name tells the page the kind. At most one kind member is written, plus scroll
    // for any scroll view.
    if (kind.kind == Kind::TextField) {
        // A static_cast is enough here because kindOf found the class with dynamic_cast.
        field(w.key("field"), static_cast<TextField&>(v));
    } else if (kind.kind == Kind::Label) {
        label(w.key("label"), static_cast<Label&>(v));
    } else if (kind.kind == Kind::ImageView) {
        auto* iv = static_cast<ImageView*>(&v);
        w.key("imageView").begin();
        if (auto img = iv->image()) image(w.key("image"), img, v.tintColor());
        w.key("mode").value(contentMode(v.contentMode()));
        w.end();
    } else if (kind.kind == Kind::Button) {
        auto* b = static_cast<Button*>(&v);
        w.key("button").begin();
        // The background image is the one set for the button's current state.
        if (auto bg = b->backgroundImageForState(b->state())) image(w.key("backgroundImage"), bg, v.tintColor());
        w.key("enabled").value(b->isEnabled());
        w.key("selected").value(b->isSelected());
        w.key("title").value(b->currentTitle());
        w.end();
    } else if (kind.kind == Kind::NavigationBar) {
        auto* bar = static_cast<NavigationBar*>(&v);
        w.key("navigationBar").begin();
        if (auto tint = bar->barTintColor()) color(w.key("barTint"), *tint);
        w.key("title").value(bar->shownTitle());
        if (auto attributes = bar->titleTextAttributes()) {
            if (attributes->foregroundColor) color(w.key("titleColor"), *attributes->foregroundColor);
            if (attributes->font) font(w.key("titleFont"), *attributes->font);
        }
        w.key("translucent").value(bar->isTranslucent());
        w.end();
    } else if (kind.kind == Kind::Web) {
        auto* web = static_cast<web::WebView*>(&v);
        const auto& scroll = web->scrollView();
        w.key("web").begin();
        w.key("content");
        pair(w, scroll->contentSize().width, scroll->contentSize().height);
        // A web view without an HTML string sends an empty one.
        w.key("html").value(web->htmlString().value_or(""));
        w.key("load").value(web->loadCount());
        w.key("offset");
        pair(w, scroll->contentOffset().x, scroll->contentOffset().y);
        w.key("ref").value(viewRefs().refOf(*web));
        w.key("scrolls").value(scroll->isScrollEnabled());
        // The page runs no script of the app's but this one effect: the text size it asks the
        // body for.
        if (auto size = textSizeAsked(web->evaluatedScripts())) w.key("textSize").value(*size);
        w.end();
    } else if (kind.kind == Kind::Progress) {
        auto* hud = static_cast<support::ProgressOverlay*>(&v);
        // The spinner sits at the top of the bezel, above the label.
        constexpr double kSpinner = 37, kPadding = 20;
        Rect bezel = hud->bezelView()->frame();
        const char* mode = "spinner";
        // Text maps to text and both determinate modes map to progress; any other mode shows as
        // spinner.
        if (hud->mode() == support::ProgressOverlay::Mode::Text) mode = "text";
        else if (hud->mode() == support::ProgressOverlay::Mode::Determinate ||
                 hud->mode() == support::ProgressOverlay::Mode::AnnularDeterminate)
            mode = "progress";
        w.key("progress").begin();
        w.key("mode").value(mode);
        w.key("spinner");
        rect(w, Rect(bezel.midX() - kSpinner / 2, bezel.minY() + kPadding, kSpinner, kSpinner));
        w.key("value").value(hud->progress());
        w.end();
    } else if (kind.kind == Kind::Tooltip) {
        auto* bubble = static_cast<support::TooltipBubbleView*>(&v);
        Point tip = bubble->pointerTip();
        w.key("tooltip").begin();
        w.key("direction").value(bubble->pointDirection() == support::TooltipBubbleView::PointDirection::Up ? "up" : "down");
        w.key("tip");
        // The tip is sent relative to the bubble's frame origin: a tip at (150, 80) in a bubble at
        // (100, 60) gives [50, 20].
        pair(w, tip.x - v.frame().x(), tip.y - v.frame().y());
        w.end();
    } else if (kind.kind == Kind::Camera) {
        w.key("camera").value(true);
    } else if (kind.kind == Kind::Cell) {
        auto* cell = static_cast<TableViewCell*>(&v);
        w.key("cell").begin();
        w.key("accessory").value(accessory(cell->accessoryType()));
        w.key("selected").value(cell->isSelected());
        w.end();
    }
    if (kind.scroll) {
        auto* scroll = static_cast<ScrollView*>(&v);
        w.key("scroll").begin();
        w.key("content");
        pair(w, scroll->contentSize().width, scroll->contentSize().height);
        w.key("enabled").value(scroll->isScrollEnabled());
        w.key("offset");
        pair(w, scroll->contentOffset().x, scroll->contentOffset().y);
        w.end();
    }
}

// A view at alpha 0.01 or below counts as hidden. It and its subviews are left out of the snapshot
// and of ShownViews.
bool shown(const View& v) { return !v.isHidden() && v.alpha() > 0.01; }

// Where a view's superview lies on the screen, for the areas of ShownViews: the screen point of
// its content's origin, what the ancestors that clip leave of the screen, whether it (or an
// ancestor) is transformed, and its index among the views shown (-1: none).
struct Placement {
    Point contentOnScreen;
    // The defaults describe a root: content at the screen origin, no clip, not transformed and no
    // parent.
    Rect clip = ShownViews::everywhere();
    bool transformed = false;
    int parent = -1;
};

// Disjoint rectangles give a zero-sized rectangle at the near corner rather than one with a
// negative size.
Rect visibleIntersection(const Rect& a, const Rect& b) {
    const double x = std::max(a.minX(), b.minX()), y = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
    if (right <= x || bottom <= y) return Rect(x, y, 0, 0);
    return Rect(x, y, right - x, bottom - y);
}

// Writes the view as one object: first its own members, then its shown subviews under children.
// Each child is given this view's bounds origin, so child frames read relative to this view's
// content.
void describe(Writer& w, View& v, Point parentContentOrigin, ShownViews* areas, const Placement& placed) {
    Rect f = v.frame();
    const Layer& layer = v.layer();
    const KindOf kind = kindOf(v);
    const std::size_t ownStart = w.text.size();
    w.begin();
    std::optional<double> alpha;
    // View alpha and layer opacity multiply, so 0.5 and 0.5 give 0.25. The member is left out when
    // both are 1.
    if (v.alpha() < 1) alpha = rounded(v.alpha());
    if (layer.opacity < 1) alpha = rounded(alpha.value_or(1.0) * layer.opacity);
    if (alpha) w.key("alpha").value(*alpha);
    // A background with zero alpha is left out, as if there were none.
    if (auto bg = v.backgroundColor(); bg && bg->alpha255() > 0) color(w.key("background"), *bg);
    if (layer.borderWidth > 0) {
        w.key("border").begin();
        // A border with no colour set is written as black.
        color(w.key("color"), layer.borderColor.value_or(Color::black()));
        w.key("width").value(rounded(layer.borderWidth));
        w.end();
    }
    w.key("class").value(v.className());
    // Scroll views are marked as clipping whatever their layer says.
    if (layer.masksToBounds || kind.scroll) w.key("clips").value(true);
    if (layer.cornerRadius > 0) {
        w.key("cornerRadius").value(rounded(layer.cornerRadius));
        // corners is written only when not every corner is rounded, and holds the mask's raw
        // value.
        if (layer.maskedCorners != CornerAll) w.key("corners").value(layer.maskedCorners);
    }
    w.key("frame");
    // The frame is written in the parent's content coordinates: the frame minus the parent's
    // bounds origin.
    rect(w, Rect(f.x() - parentContentOrigin.x, f.y() - parentContentOrigin.y, f.width(), f.height()));
    if (!v.accessibilityIdentifier().empty()) w.key("id").value(v.accessibilityIdentifier());
    if (!v.isUserInteractionEnabled()) w.key("noTouch").value(true);
    if (layer.shadowOpacity > 0 && layer.shadowColor) {
        w.key("shadow").begin();
        color(w.key("color"), *layer.shadowColor);
        w.key("opacity").value(rounded(layer.shadowOpacity));
        w.key("radius").value(rounded(layer.shadowRadius));
        w.end();
    }
    if (!v.transform().isIdentity()) {
        auto t = v.transform();
        // The six coefficients are written unrounded, through the general number form.
        w.key("transform").beginArray().value(t.a).value(t.b).value(t.c).value(t.d).value(t.tx).value(t.ty).endArray();
    }
    describeKind(v, kind, w);

    // This view's bounds origin becomes the parentContentOrigin of each subview.
    Point origin = v.bounds().origin;
    Placement inside;
    if (areas) {
        // Everything written so far is what the view shows itself; its subviews follow.
        const std::size_t digest = std::hash<std::string_view>{}(std::string_view(w.text).substr(ownStart));
        // The screen position adds the frame, taken relative to the parent's content, to where
        // that content lies on screen. Content at (0, 100), a frame at (10, 20) and a parent
        // scrolled to (0, 50) give (10, 70).
        const Point onScreen{placed.contentOnScreen.x + f.x() - parentContentOrigin.x,
                             placed.contentOnScreen.y + f.y() - parentContentOrigin.y};
        inside.transformed = placed.transformed || !v.transform().isIdentity();
        // Once a view or an ancestor is transformed, its area is everywhere, and so is the area of
        // every view beneath it.
        const Rect area = inside.transformed ? ShownViews::everywhere() : visibleIntersection(Rect(onScreen, f.size), placed.clip);
        inside.parent = areas->add(v, placed.parent, area, digest);
        inside.contentOnScreen = onScreen;
        // A clipping view narrows its subviews' clip to its own visible area. A transformed view
        // does not, since its area is already everywhere.
        inside.clip = !inside.transformed && (layer.masksToBounds || kind.scroll) ? area : placed.clip;
    }
    bool any = false;
    for (const auto& s : v.subviews()) {
        // Null and unshown subviews are skipped, so a view whose subviews are all hidden writes no
        // children member.
        if (!s || !shown(*s)) continue;
        if (!any) w.key("children").beginArray();
        any = true;
        describe(w, *s, origin, areas, inside);
    }
    if (any) w.endArray();
    w.end();
}

}  // namespace

// Lays out the key window and the alert views shown on it, so that the frames read next are
// current. It does nothing when there is no key window or the window is hidden.
void ViewTreeSnapshot::layOutShown() {
    auto& app = Application::shared();
    auto window = app.keyWindow();
    if (!window || window->isHidden()) return;
    window->layoutIfNeeded();
    for (const auto& alert : app.visibleAlertViews())
        if (alert && alert->window() == window && shown(*alert)) alert->layoutIfNeeded();
}

std::string ViewTreeSnapshot::numberText(double v) {
    std::string text;
    appendNumber(text, v);
    return text;
}

// Null when the ref is unknown, when its view has gone, or when it names a text field rather than
// a web view.
std::shared_ptr<web::WebView> ViewTreeSnapshot::webViewWithRef(std::uint64_t ref) {
    return std::dynamic_pointer_cast<web::WebView>(viewRefs().find(ref));
}

// Null when the ref is unknown, when its view has gone, or when it names a web view rather than a
// text field.
std::shared_ptr<TextField> ViewTreeSnapshot::fieldWithRef(std::uint64_t ref) {
    return std::dynamic_pointer_cast<TextField>(viewRefs().find(ref));
}

// Top-level members are written in name order. When areas is given, the alert views enter it
// before the window's tree, each as a root.
std::string ViewTreeSnapshot::take(ShownViews* areas) {
    auto& app = Application::shared();
    Rect screen = Screen::main().bounds();
    auto window = app.keyWindow();
    layOutShown();
    Writer w;
    // Reserves room for a typical snapshot up front, so the text seldom has to grow.
    w.text.reserve(16 * 1024);
    w.begin();
    w.key("alertViews").beginArray();
    // Alert views count only when the key window is shown and they belong to it.
    if (window && !window->isHidden())
        for (const auto& alert : app.visibleAlertViews()) {
            if (!alert || alert->window() != window || !shown(*alert)) continue;
            // Each alert starts from the screen origin with no parent, clip or transform, just
            // like the window.
            describe(w, *alert, Point{}, areas, Placement{});
        }
    w.endArray();
    w.key("app").value(app.applicationState() == Application::State::Active       ? "active"
                       : app.applicationState() == Application::State::Background ? "background"
                                                                                   : "inactive");
    w.key("badge").value(app.applicationIconBadgeNumber());
    w.key("camera").value(!media::CaptureSession::runningSessions().empty());
    auto responder = View::currentFirstResponder();
    // True only when the first responder is a text field; any other responder gives false.
    w.key("editing").value(responder && std::dynamic_pointer_cast<TextField>(responder) != nullptr);
    w.key("ignoring").value(app.isIgnoringInteractionEvents());
    w.key("screen").begin();
    w.key("height").value(rounded(screen.height()));
    w.key("width").value(rounded(screen.width()));
    w.end();
    w.key("window");
    // Without a shown key window, window is null and alertViews stays an empty array.
    if (window && !window->isHidden()) describe(w, *window, Point{}, areas, Placement{});
    else w.null();
    w.end();
    return std::move(w.text);
}

}  // namespace platform::display
