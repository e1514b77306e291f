// A small program shown on the display, for the browser test and for a person trying the display:
// a navigation bar with an item, a label, pictures by name, a text field, a secure field,
// buttons, an alert, an action sheet whose button lies under the button that brings it up, a
// legacy alert view, a toast, a tooltip, the progress overlay, a web view, the authentication
// prompt and the camera; it shows its process id, so that a page that follows a restart shows
// which start it draws.
//
// Usage: display-demo [--port N] [--answer-delay S]
//                                         serves the display (0: a free port) and prints
//                                         "display: http://127.0.0.1:<port>/"; an alert or the
//                                         prompt takes answers once shown S seconds
//        display-demo --write-qr FILE TEXT writes a PNG of a QR code with the text
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <qrencode.h>
#include <stb_image_write.h>

#include "platform/display/Display.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/localauth/LAContext.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureMetadataOutput.h"
#include "platform/media/CapturePreviewLayer.h"
#include "platform/media/CaptureSession.h"
#include "platform/support/ProgressOverlay.h"
#include "platform/support/ToastView.h"
#include "platform/support/TooltipBubbleView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "platform/foundation/StopSignals.h"

namespace {

using namespace platform::ui;
using platform::foundation::DispatchQueue;
using platform::foundation::ObjectRef;
namespace media = platform::media;
namespace support = platform::support;

// Colours shared by the helpers and the controller. kDark is used for text and as the background
// of the second row of buttons, and kField fills the text fields.
const Color kRed = Color::rgb255(0xDA, 0x30, 0x3B);
const Color kDark = Color::rgb255(0x24, 0x2B, 0x43);
const Color kField = Color::rgb255(0xF6, 0xF9, 0xFC);

// Builds a button in the demo's style: a white normal-state title on kRed with 8-point corners.
// Callers that want kDark set the background again after this returns.
std::shared_ptr<Button> makeButton(const std::string& title, Rect frame) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(title, ControlStateNormal);
    b->setTitleColor(Color::whiteColor(), ControlStateNormal);
    b->setBackgroundColor(kRed);
    b->layer().cornerRadius = 8;
    return b;
}

// Builds a rounded-rect field with kDark text on kField at size 16. Its placeholder is the text
// DisplayClient's shownText reports for a field.
std::shared_ptr<TextField> makeField(const std::string& placeholder, Rect frame) {
    auto f = std::make_shared<TextField>(frame);
    f->setPlaceholder(placeholder);
    f->setBorderStyle(TextBorderStyle::RoundedRect);
    f->setBackgroundColor(kField);
    f->setTextColor(kDark);
    f->setFont(Font::namedOrSystem("FS-Magistral", 16));
    return f;
}

// The demo's only screen. It is also the delegate of the About alert view and the metadata
// delegate that receives scanned QR codes.
class DemoController : public ViewController, public AlertViewDelegate, public media::MetadataOutputObjectsDelegate {
public:
    std::string className() const override { return "DemoController"; }

    // Frames are absolute, with 16 points on each side of a 343-point column. Every action block
    // captures a weak pointer, so the blocks do not keep the controller alive, and a block that
    // fires after the controller is gone does nothing.
    void viewDidLoad() override {
        setTitle("Display demo");
        auto self = sharedAs<DemoController>();
        std::weak_ptr<DemoController> weak = self;
        navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle(
            "About", BarButtonItem::Style::Plain, TargetAction::block("about", [weak](const ObjectRef&) {
                if (auto s = weak.lock()) s->showAbout();
            })));
        auto root = view();
        root->setBackgroundColor(Color::whiteColor());

        greeting_ = std::make_shared<Label>(Rect(16, 96, 343, 30));
        greeting_->setText("Nobody greeted yet");
        greeting_->setTextColor(kDark);
        greeting_->setFont(Font::namedOrSystem("FS-Magistral-Bold", 20));
        root->addSubview(greeting_);

        // Eight icons, 40 points apart from x = 16. The last starts at 296 and ends at 324, inside
        // the column.
        double x = 16;
        for (const char* name : {"back_icon_arrow.png", "deviceregister_success_icon.png", "alert_icon.png", "ic_eye_on",
                                 "ic_check_on", "ic_menu", "img_logo_tarnwell", "settings_icon.png"}) {
            auto icon = std::make_shared<ImageView>(std::make_shared<Image>(name, Size{28, 28}));
            icon->setFrame(Rect(x, 136, 28, 28));
            icon->setContentMode(ContentMode::ScaleAspectFit);
            root->addSubview(icon);
            x += 40;
        }

        name_ = makeField("Your name", Rect(16, 176, 343, 44));
        root->addSubview(name_);
        password_ = makeField("Password", Rect(16, 230, 343, 44));
        password_->setSecureTextEntry(true);
        root->addSubview(password_);

        // Two rows of two 163-point buttons. Columns at x = 16 and x = 196 leave a 17-point gap
        // and end at 359, the column's right edge.
        auto greet = makeButton("Greet", Rect(16, 290, 163, 44));
        greet->addTarget(TargetAction::block("greet", [weak](const ObjectRef&) {
                             if (auto s = weak.lock()) s->greet();
                         }),
                         ControlEventTouchUpInside);
        root->addSubview(greet);
        auto unlock = makeButton("Unlock", Rect(196, 290, 163, 44));
        unlock->addTarget(TargetAction::block("unlock", [weak](const ObjectRef&) {
                              if (auto s = weak.lock()) s->unlock();
                          }),
                          ControlEventTouchUpInside);
        root->addSubview(unlock);
        auto scan = makeButton("Scan", Rect(16, 344, 163, 44));
        scan->setBackgroundColor(kDark);
        scan->addTarget(TargetAction::block("scan", [weak](const ObjectRef&) {
                            if (auto s = weak.lock()) s->scan();
                        }),
                        ControlEventTouchUpInside);
        root->addSubview(scan);
        auto busy = makeButton("Busy", Rect(196, 344, 163, 44));
        busy->setBackgroundColor(kDark);
        busy->addTarget(TargetAction::block("busy", [weak](const ObjectRef&) {
                            if (auto s = weak.lock()) s->busy();
                        }),
                        ControlEventTouchUpInside);
        root->addSubview(busy);

        status_ = std::make_shared<Label>(Rect(16, 398, 343, 24));
        status_->setText("Ready");
        status_->setTextColor(Color::rgb255(0x79, 0x79, 0x79));
        status_->setFont(Font::systemFont(15));
        root->addSubview(status_);

        // scan() reuses this frame for the camera preview and hides the web view while scanning.
        web_ = platform::web::WebView::make(Rect(16, 432, 343, 150));
        web_->layer().borderWidth = 1;
        web_->layer().borderColor = Color::rgb255(0xE4, 0xE6, 0xEC);
        web_->layer().cornerRadius = 6;
        web_->setClipsToBounds(true);
        // If the inline script ran, it would replace the body's text with its own string, so what
        // the page shows tells whether the web view executes scripts. The link's host is in a
        // reserved domain that never resolves.
        web_->loadHTMLString(
            "<h3 style=\"margin:4px 0\">Document to approve</h3><p>Contract <b>42</b> of "
            "<i>Demo User</i>.</p><a href=\"https://example.invalid/\">details</a>"
            "<script>document.body.textContent = 'scripts do not run';</script>",
            std::nullopt);
        root->addSubview(web_);

        auto process = std::make_shared<Label>(Rect(16, 590, 343, 20));
        process->setText("Process " + std::to_string(static_cast<long>(getpid())));
        process->setTextColor(Color::rgb255(0x79, 0x79, 0x79));
        process->setFont(Font::systemFont(13));
        root->addSubview(process);

        // Its sheet's "Remove" lies right under it: the finger of a double tap is where that is.
        auto remove = makeButton("Remove…", Rect(16, 740, 140, 32));
        // The tap runs askRemove, whose sheet puts its buttons where this button sits.
        remove->addTarget(TargetAction::block("remove", [weak](const ObjectRef&) {
                              if (auto s = weak.lock()) s->askRemove();
                          }),
                          ControlEventTouchUpInside);
        root->addSubview(remove);

        // Kept in a member because viewDidAppear points the tooltip at it, beside the Remove
        // button.
        about_ = std::make_shared<ImageView>(std::make_shared<Image>("about_icon.png", Size{32, 32}));
        about_->setFrame(Rect(171, 740, 32, 32));
        root->addSubview(about_);
    }

    // tooltip_ being set makes every later call return at once, so the tooltip is presented on the
    // first appearance only.
    void viewDidAppear(bool) override {
        if (tooltip_) return;
        tooltip_ = std::make_shared<support::TooltipBubbleView>("The display draws this tooltip");
        tooltip_->setBackgroundColor(kDark);
        tooltip_->setTextColor(Color::whiteColor());
        tooltip_->presentPointingAtView(about_, view(), false);
    }

    void greet() {
        // An empty name field falls back to "stranger", both in the label and in the alert.
        std::string name = name_->text().empty() ? "stranger" : name_->text();
        greeting_->setText("Hello, " + name + "!");
        auto alert = AlertController::make("Greeting", "Hello, " + name + "!", AlertController::Style::Alert);
        std::weak_ptr<DemoController> weak = sharedAs<DemoController>();
        // The Cancel-style "Later" and the default "OK" share one handler. Both write the choice
        // to the status line, and only OK also shows a toast over the view.
        for (auto [title, style] : {std::pair{"Later", AlertAction::Style::Cancel}, std::pair{"OK", AlertAction::Style::Default}}) {
            alert->addAction(AlertAction::make(title, style, [weak](const std::shared_ptr<AlertAction>& a) {
                auto s = weak.lock();
                if (!s) return;
                s->status_->setText("Chosen: " + a->title());
                if (a->title() == "OK") support::ToastView::show("Greeting sent", s->view());
            }));
        }
        // Presented through the navigation controller that DemoDelegate wraps this controller in.
        navigationController()->presentViewController(alert, true);
    }

    void askRemove() {
        auto sheet = AlertController::make("Remove the greeting?", std::nullopt, AlertController::Style::ActionSheet);
        std::weak_ptr<DemoController> weak = sharedAs<DemoController>();
        for (auto [title, style] : {std::pair{"Keep", AlertAction::Style::Cancel}, std::pair{"Remove", AlertAction::Style::Destructive}}) {
            sheet->addAction(AlertAction::make(title, style, [weak](const std::shared_ptr<AlertAction>& a) {
                auto s = weak.lock();
                if (!s) return;
                // The counter counts every choice, Keep as well as Remove: Keep and then Remove
                // show "Keep chosen (1)" and then "Remove chosen (2)".
                ++s->removals_;
                s->status_->setText(a->title() + " chosen (" + std::to_string(s->removals_) + ")");
            }));
        }
        navigationController()->presentViewController(sheet, true);
    }

    void unlock() {
        status_->setText("Waiting for authentication");
        std::weak_ptr<DemoController> weak = sharedAs<DemoController>();
        context_.evaluatePolicy(platform::localauth::LAPolicy::DeviceOwnerAuthentication, "Unlock the demo",
                                [weak](bool success, int error) {
                                    // The reply is moved to the main queue before the label
                                    // changes, with the weak pointer carried along, so a
                                    // controller gone by then is skipped. A failure shows the
                                    // error code as a number.
                                    DispatchQueue::main().async([weak, success, error] {
                                        if (auto s = weak.lock())
                                            s->status_->setText(success ? "Unlocked"
                                                                        : "Not unlocked (error " + std::to_string(error) + ")");
                                    });
                                });
    }

    void scan() {
        // A non-null session_ marks a scan in progress, so taps during a scan do nothing.
        if (session_) return;
        auto device = media::CaptureDevice::defaultDeviceWithMediaType(media::MediaTypeVideo);
        auto input = media::CaptureDeviceInput::deviceInputWithDevice(device);
        // Without an input no session is stored, so a later tap tries the camera again.
        if (!input) {
            status_->setText("No camera");
            return;
        }
        session_ = media::CaptureSession::create();
        session_->addInput(input);
        auto output = std::make_shared<media::CaptureMetadataOutput>();
        session_->addOutput(output);
        // Objects are delivered on the main queue, the same queue as the other label changes, and
        // setMetadataObjectTypes limits them to QR codes.
        output->setMetadataObjectsDelegate(sharedAs<DemoController>(), &DispatchQueue::main());
        output->setMetadataObjectTypes({media::MetadataObjectTypeQRCode});
        // The preview takes the web view's place and frame; captureOutput undoes this.
        preview_ = media::CapturePreviewLayer::layerWithSession(session_);
        preview_->setFrame(web_->frame());
        web_->setHidden(true);
        view()->addSubview(preview_);
        status_->setText("Scanning");
        session_->startRunning();
    }

    // Only the first object is read, and a code with no string value shows "?". Dropping the
    // session and the preview ends the scan, so a later tap on Scan starts a new one.
    void captureOutput(media::CaptureMetadataOutput&, const media::MetadataObjects& objects,
                       const std::shared_ptr<media::CaptureConnection>&) override {
        // Results that arrive after the session was dropped are ignored.
        if (objects.empty() || !session_) return;
        status_->setText("Scanned: " + objects.front()->stringValue().value_or("?"));
        session_->stopRunning();
        session_.reset();
        preview_->removeFromSuperview();
        preview_.reset();
        web_->setHidden(false);
    }

    void busy() {
        auto window = view()->window();
        // Without a window there is nothing to cover, so the tap does nothing.
        if (!window) return;
        auto hud = support::ProgressOverlay::initWithView(window);
        hud->setLabelText("Loading...");
        hud->setRemoveFromSuperViewOnHide(true);
        window->addSubview(hud);
        hud->show(true);
        // The block holds the overlay for that second. Because of
        // setRemoveFromSuperViewOnHide(true), hiding it also takes it off the window.
        DispatchQueue::main().asyncAfter(1.0, [hud] { hud->hide(true); });
    }

    void showAbout() {
        // Keeping the alert in a member holds it while it shows; a second tap on About replaces
        // the pointer with a new alert.
        about_alert_ = std::make_shared<AlertView>("About the demo", "A window drawn by the display.",
                                                   sharedAs<DemoController>(), "Close", std::vector<std::string>{"More"});
        about_alert_->show();
    }

    // The index is shown exactly as the alert view reports it.
    void clickedButtonAtIndex(const std::shared_ptr<AlertView>&, long index) override {
        status_->setText("About: button " + std::to_string(index));
    }

private:
    std::shared_ptr<Label> greeting_, status_;
    std::shared_ptr<TextField> name_, password_;
    std::shared_ptr<platform::web::WebView> web_;
    std::shared_ptr<ImageView> about_;
    std::shared_ptr<support::TooltipBubbleView> tooltip_;
    std::shared_ptr<AlertView> about_alert_;
    // session_ and preview_ are set together in scan and cleared together in captureOutput.
    std::shared_ptr<media::CaptureSession> session_;
    std::shared_ptr<media::CapturePreviewLayer> preview_;
    // A member, so the context outlives the unlock call whose evaluation it runs.
    platform::localauth::LAContext context_;
    int removals_ = 0;
};

// Wraps a new DemoController in a navigation controller, which supplies the bar with the About
// item and the navigationController() that the alerts are presented on. It sets the badge number
// to 3.
class DemoDelegate : public ApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(Application& app, const platform::foundation::Value&) override {
        auto window = Window::make();
        window->setBackgroundColor(Color::whiteColor());
        window->setRootViewController(NavigationController::withRoot(std::make_shared<DemoController>()));
        window->makeKeyAndVisible();
        setWindow(window);
        app.setApplicationIconBadgeNumber(3);
        return true;
    }
};

int writeQr(const std::string& path, const std::string& text) {
    // Version 0 lets the library choose the smallest version that fits the text, at
    // error-correction level M, in 8-bit mode, case-sensitive.
    QRcode* qr = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!qr) return 1;
    // Four blank modules on each side, each module 8 pixels: a width of 21 gives (21 + 8) × 8 =
    // 232 pixels a side.
    const int scale = 8, size = (qr->width + 8) * scale;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size, 255);
    // Bit 0 of each module byte marks it dark. Module (x, y) fills the 8×8 block starting at pixel
    // ((x + 4) × 8, (y + 4) × 8), so module (0,0) starts at pixel (32,32).
    for (int y = 0; y < qr->width; ++y)
        for (int x = 0; x < qr->width; ++x)
            if (qr->data[y * qr->width + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        pixels[static_cast<std::size_t>((y + 4) * scale + dy) * size + (x + 4) * scale + dx] = 0;
    QRcode_free(qr);
    // One grey channel with a stride of size bytes; the writer returns 0 on failure, which becomes
    // exit code 1.
    return stbi_write_png(path.c_str(), size, size, 1, pixels.data(), size) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Only exactly three arguments select the QR writer; it runs without starting the display.
    if (args.size() == 3 && args[0] == "--write-qr") return writeQr(args[1], args[2]);
    platform::display::DisplayOptions options = platform::display::DisplayOptions::fromSettings();
    // Arguments are read in flag–value pairs. Unknown flags are skipped with their values, and a
    // trailing flag without a value is ignored.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--port") options.port = std::stoi(args[i + 1]);
        if (args[i] == "--answer-delay") options.answerDelay = std::stod(args[i + 1]);
    }

    // SIGINT and SIGTERM end the run loop, so that the display stops cleanly.
    static const platform::foundation::StopSignals stopSignals;
    // stopSignals is static, so the detached thread can use it without a capture and it outlives
    // main's frame.
    std::thread([] {
        stopSignals.wait();
        platform::foundation::RunLoop::main().stop();
    }).detach();

    // The application is launched before the display starts. If the display cannot start, the
    // error is printed and the exit code is 1.
    Application::shared().launch(std::make_shared<DemoDelegate>());
    std::string error;
    auto display = platform::display::Display::start(options, &error);
    if (!display) {
        std::cerr << "display-demo: " << error << std::endl;
        return 1;
    }
    std::cout << "display: " << display->url() << std::endl;
    // This blocks until the signal thread stops the run loop; only then is the display stopped.
    platform::foundation::RunLoop::main().run();
    display->stop();
    return 0;
}
