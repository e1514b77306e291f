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

// Told about the loads of a web view, on the main queue. Every method has a default.
class NavigationDelegate {
public:
    virtual ~NavigationDelegate() = default;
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
// given (the display draws it), tells its navigation delegate that a load started and then
// finished (two steps on the main queue, in that order), and records each script it is asked
// to run. Its scroll view is a real subview whose offset, zoom and flags can be read and set.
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

    // Starts loading the HTML; the base URL is kept as given (absent for none).
    std::shared_ptr<Navigation> loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL);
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
    std::shared_ptr<ui::ScrollView> scroll_;
    std::weak_ptr<NavigationDelegate> navigationDelegate_;
    std::weak_ptr<WebUIDelegate> uiDelegate_;
    std::optional<std::string> html_;
    std::optional<std::string> baseURL_;
    std::vector<std::string> scripts_;
    int loads_ = 0;
    int pendingLoads_ = 0;
    std::uint64_t navigationCounter_ = 0;
    std::uint64_t stoppedBelow_ = 0;  // loads with a smaller identifier were stopped
};

}  // namespace platform::web
