#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace platform::web {

class WebView;

// One load of a web view.
class Navigation : public foundation::Object {
public:
    explicit Navigation(std::uint64_t id) : id_(id) {}
    std::string className() const override { return "Navigation"; }
    std::uint64_t identifier() const { return id_; }

private:
    std::uint64_t id_;
};

// What starts a navigation.
enum class NavigationType { LinkActivated, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// A navigation the web view is about to make: what starts it and where it goes ("about:blank"
// for HTML loaded without a base URL).
struct NavigationAction {
    NavigationType navigationType = NavigationType::Other;
    std::string url;
};

enum class NavigationActionPolicy { Cancel, Allow };

// Told about the loads of a web view, on the main queue. Every method has a default.
class NavigationDelegate {
public:
    virtual ~NavigationDelegate() = default;
    // Asked before every navigation; a cancelled one does not happen. Allows by default.
    virtual NavigationActionPolicy decidePolicyForNavigationAction(const std::shared_ptr<WebView>& webView,
                                                                   const NavigationAction& action) {
        return NavigationActionPolicy::Allow;
    }
    virtual void didStartProvisionalNavigation(const std::shared_ptr<WebView>& webView,
                                               const std::shared_ptr<Navigation>& navigation) {}
    virtual void didFinishNavigation(const std::shared_ptr<WebView>& webView,
                                     const std::shared_ptr<Navigation>& navigation) {}
};

// The web view's user-interface delegate (panels, new windows): nothing here asks it anything,
// but screens register as one.
class WebUIDelegate {
public:
    virtual ~WebUIDelegate() = default;
};

// A web view that shows HTML. It does not lay out or run web content: it keeps the HTML it is
// given (the display draws it), asks its navigation delegate whether a navigation may happen,
// tells it that a load started and then finished (two steps on the main queue, in that order),
// and records each script the application asks it to run. Whether the page's own scripts may
// run is a setting (the display runs none either way). Its scroll view is a real subview whose offset, zoom and flags can be read and set.
// Main thread only.
class WebView : public ui::View {
public:
    // The web view with its scroll view in place.
    static std::shared_ptr<WebView> make(ui::Rect frame = {});
    explicit WebView(ui::Rect frame = {});

    std::string className() const override { return "WebView"; }
    std::string dumpLine() const override;
    void setFrame(ui::Rect frame) override;

    const std::shared_ptr<ui::ScrollView>& scrollView();

    std::shared_ptr<NavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
    void setNavigationDelegate(const std::shared_ptr<NavigationDelegate>& d) { navigationDelegate_ = d; }
    std::shared_ptr<WebUIDelegate> uiDelegate() const { return uiDelegate_.lock(); }
    void setUIDelegate(const std::shared_ptr<WebUIDelegate>& d) { uiDelegate_ = d; }

    // Whether the page's own scripts may run (true by default). Scripts the application
    // evaluates run either way.
    bool javaScriptEnabled() const { return javaScriptEnabled_; }
    void setJavaScriptEnabled(bool enabled) { javaScriptEnabled_ = enabled; }

    // Starts loading the HTML; the base URL is kept as given (absent for none). The navigation
    // delegate is asked first (type Other, the base URL or "about:blank"); a cancelled load
    // changes nothing and gives null.
    std::shared_ptr<Navigation> loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL);
    // What a tap on a link of the page does: the navigation delegate is asked (LinkActivated,
    // the link's URL); when it allows, the view goes there (the HTML is gone, url() is the
    // link, a load starts and finishes). Returns whether the view went.
    bool activateLink(const std::string& url);
    // Where the view is: the base URL or "about:blank" after an HTML load, a followed link;
    // absent before any load.
    const std::optional<std::string>& url() const { return url_; }
    // The HTML of the last load, absent before any.
    const std::optional<std::string>& htmlString() const { return html_; }
    const std::optional<std::string>& baseURL() const { return baseURL_; }
    // The last HTML as the text a reader sees: tags removed, the common character entities
    // resolved, runs of white space joined into one blank, trimmed.
    std::string displayedText() const;
    bool isLoading() const { return pendingLoads_ > 0; }
    int loadCount() const { return loads_; }
    void stopLoading();

    // Records the script; the completion (when given) runs on the main queue with no result
    // and no error.
    void evaluateJavaScript(const std::string& script,
                            std::function<void(const foundation::Value& result, std::optional<std::string> error)>
                                completion = {});
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }

    // Strips a HTML text to what it reads as.
    static std::string textOfHTML(const std::string& html);

private:
    // Whether the navigation delegate (when there is one) lets the navigation happen.
    bool allows(NavigationType type, const std::string& url);
    // Reports the start and the finish of a load on the main queue.
    std::shared_ptr<Navigation> startLoad();

    std::shared_ptr<ui::ScrollView> scroll_;
    std::weak_ptr<NavigationDelegate> navigationDelegate_;
    std::weak_ptr<WebUIDelegate> uiDelegate_;
    std::optional<std::string> html_;
    std::optional<std::string> baseURL_;
    std::optional<std::string> url_;
    std::vector<std::string> scripts_;
    bool javaScriptEnabled_ = true;
    int loads_ = 0;
    int pendingLoads_ = 0;
    std::uint64_t navigationCounter_ = 0;
    std::uint64_t stoppedBelow_ = 0;  // loads with a smaller identifier were stopped
};

}  // namespace platform::web
