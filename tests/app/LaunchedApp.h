#pragma once

#include <memory>

#include "Orvella_IOS/App/AppDelegate.h"
#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"
#include "Orvella_IOS/Screens/Home/HomeViewController.h"
#include "Orvella_IOS/Screens/Login/LoginViewController.h"
#include "Orvella_IOS/Screens/Menu/OVMenuView.h"
#include "app/AppTestSupport.h"

namespace orvella::testing {

// The app as the program launches it: AppDelegate launched (its window the first and key one),
// with the settings of ServicesTest; services start when a case asks for them.
class LaunchedAppTest : public ServicesTest {
protected:
    void SetUp() override;
    void launch();
    // A new process of the same installation: every singleton dropped, the settings kept.
    void restartApp();
    // Both stand-ins, the account service's parameter cache naming the remote-authorisation one.
    void startBothServices();
    // The SDK's entry screens on Home's stack: each opening pushes one.
    int sdkOpenings() const;

    // The screens of the two roots; nullptr when the root is another.
    std::shared_ptr<platform::ui::Window> appWindow() const;
    std::shared_ptr<LoginViewController> loginScreen() const;
    std::shared_ptr<BaseTabBarController> tabBar() const;
    std::shared_ptr<HomeViewController> home() const;
    std::shared_ptr<BaseNavigationController> homeNavigation() const;

    // Types into a kit field as a person would.
    void type(const std::shared_ptr<OVViewTextField>& field, const std::string& text);
    // Fills the log-in form and taps the button (tapLogIn); runs until the reply is handled and
    // every request it led to has ended.
    void logIn(const std::string& account, const std::string& password);
    void tapLogIn();

    // Home's menu button: the side menu it lays on the last window, laid out (nullptr when none).
    std::shared_ptr<OVMenuView> openMenu();
    // A tap on a row of an open menu (1: the password change, 2: log-out).
    void tapMenuRow(const std::shared_ptr<OVMenuView>& menu, long row);
    // Runs the main queue, background work and requests until nothing is left to do, moving the
    // virtual clock a quarter second a round (short delays pass); at most `limit` seconds.
    void settle(double limit = 2);

    std::shared_ptr<AppDelegate> app;
};

}  // namespace orvella::testing
