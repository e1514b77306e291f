/*
 * A web view whose loads fetch nothing: each load gets a number and is reported to the navigation
 * delegate on two later main-queue turns, start and then finish. stopLoading silences every load
 * numbered up to that point. HTML given to loadHTMLString is kept and reduced to plain text for
 * the dump. Scripts are recorded and complete with an empty value.
 */
#include "platform/web/WebView.h"

#include <cctype>

#include "platform/foundation/DispatchQueue.h"

namespace platform::web {

using foundation::DispatchQueue;

std::shared_ptr<WebView> WebView::make(ui::Rect frame) {
    auto view = std::make_shared<WebView>(frame);
    // Creates the scroll subview at once instead of on first use.
    view->scrollView();
    return view;
}

WebView::WebView(ui::Rect frame) : View(frame) {}

const std::shared_ptr<ui::ScrollView>& WebView::scrollView() {
    if (!scroll_) {
        // The scroll view fills the bounds from origin zero.
        scroll_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, frame().width(), frame().height()));
        addSubview(scroll_);
    }
    return scroll_;
}

void WebView::setFrame(ui::Rect frame) {
    View::setFrame(frame);
    // Keeps the scroll view sized to the new frame.
    if (scroll_) scroll_->setFrame(ui::Rect(0, 0, frame.width(), frame.height()));
}

bool WebView::allows(NavigationType type, const std::string& url) {
    auto delegate = navigationDelegate();
    // With no delegate, every navigation is allowed; with one, any policy other than Allow blocks
    // it.
    if (!delegate) return true;
    auto self = std::static_pointer_cast<WebView>(sharedSelf());
    return delegate->decidePolicyForNavigationAction(self, NavigationAction{type, url}) == NavigationActionPolicy::Allow;
}

std::shared_ptr<Navigation> WebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
    scrollView();
    // Without a base URL the delegate sees "about:blank".
    const std::string target = baseURL.value_or("about:blank");
    // A refused load changes nothing and returns null.
    if (!allows(NavigationType::Other, target)) return nullptr;
    html_ = html;
    baseURL_ = baseURL;
    url_ = target;
    return startLoad();
}

bool WebView::activateLink(const std::string& url) {
    if (!allows(NavigationType::LinkActivated, url)) return false;
    // A link drops the HTML, so displayedText becomes empty.
    html_.reset();
    baseURL_.reset();
    url_ = url;
    startLoad();
    return true;
}

std::shared_ptr<Navigation> WebView::startLoad() {
    ++loads_;
    ++pendingLoads_;
    // Identifiers count up from 1 for the life of the view.
    auto navigation = std::make_shared<Navigation>(++navigationCounter_);
    auto self = std::static_pointer_cast<WebView>(sharedSelf());
    // The queued blocks hold the view weakly, so they do not keep it alive.
    std::weak_ptr<WebView> weak = self;
    DispatchQueue::main().async([weak, navigation] {
        auto view = weak.lock();
        // If loads 1 and 2 are queued and stopLoading sets stoppedBelow_ to 2, both stay silent,
        // but a later load 3 still reports.
        if (!view || navigation->identifier() <= view->stoppedBelow_) return;
        if (auto d = view->navigationDelegate()) d->didStartProvisionalNavigation(view, navigation);
        // Finish is queued from inside the start block, so it comes at least one queue turn later.
        DispatchQueue::main().async([weak, navigation] {
            auto view = weak.lock();
            if (!view || navigation->identifier() <= view->stoppedBelow_) return;
            --view->pendingLoads_;
            if (auto d = view->navigationDelegate()) d->didFinishNavigation(view, navigation);
        });
    });
    return navigation;
}

void WebView::stopLoading() {
    stoppedBelow_ = navigationCounter_;
    pendingLoads_ = 0;
}

void WebView::evaluateJavaScript(const std::string& script,
                                 std::function<void(const foundation::Value&, std::optional<std::string>)> completion) {
    scripts_.push_back(script);
    if (completion) {
        // The completion always gets an empty Value and no error, and only after this call
        // returns.
        DispatchQueue::main().async([completion = std::move(completion)] { completion(foundation::Value(), std::nullopt); });
    }
}

std::string WebView::textOfHTML(const std::string& html) {
    // Tags that break a line where they stand; other tags (b, i, span...) join their text.
    static const char* breaking[] = {"br", "p", "div", "li", "tr", "td", "th", "h1", "h2", "h3",
                                     "h4", "h5", "h6", "ul", "ol", "table", "hr", "body", "title"};
    std::string raw;
    // The first pass drops tags, adds a space for line-breaking tags and decodes the listed
    // entities.
    for (std::size_t i = 0; i < html.size(); ++i) {
        char c = html[i];
        if (c == '<') {
            std::size_t end = html.find('>', i);
            // An unclosed '<' ends the text.
            if (end == std::string::npos) break;
            std::size_t n = i + 1;
            // A closing tag is matched by the same name as its opening tag.
            if (n < end && html[n] == '/') ++n;
            std::string name;
            while (n < end && std::isalnum(static_cast<unsigned char>(html[n])))
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[n++])));
            for (const char* b : breaking) {
                if (name == b) {
                    raw += ' ';
                    break;
                }
            }
            i = end;
            continue;
        }
        if (c == '&') {
            static const std::pair<const char*, const char*> entities[] = {
                {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&nbsp;", " "}};
            bool matched = false;
            for (const auto& [name, text] : entities) {
                std::size_t n = std::char_traits<char>::length(name);
                if (html.compare(i, n, name) == 0) {
                    raw += text;
                    i += n - 1;
                    matched = true;
                    break;
                }
            }
            // An unknown entity stays as a literal '&'.
            if (matched) continue;
        }
        raw += c;
    }
    // The second pass turns each run of whitespace into one space and drops leading and trailing
    // space: "<p>Hi&amp;<b>yo</b></p>" gives raw " Hi&yo " and then "Hi&yo".
    std::string out;
    bool blank = false;
    for (char c : raw) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string WebView::displayedText() const { return html_ ? textOfHTML(*html_) : std::string(); }

std::string WebView::dumpLine() const {
    std::string line = View::dumpLine();
    // The text shown is the reduced text of the kept HTML, in quotes.
    if (html_) line += " \"" + displayedText() + "\"";
    if (isLoading()) line += " [loading]";
    return line;
}

}  // namespace platform::web
