/*
 * Declares a test controller that appends one "<name>.<call>" entry to a log vector it shares with
 * its creator for each life-cycle call, so a test can read back the exact order in which several
 * controllers were loaded, shown and hidden.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace uitest {

// A controller that writes every life-cycle call into a shared log as "<name>.<call>".
class RecordingController : public platform::ui::ViewController {
public:
    // Several controllers can be given the same log pointer, and their entries then interleave in
    // the order the calls happened.
    RecordingController(std::string name, std::shared_ptr<std::vector<std::string>> log)
        : name_(std::move(name)), log_(std::move(log)) {}
    std::string className() const override { return name_; }
    void viewDidLoad() override { log_->push_back(name_ + ".load"); }
    // The animated flag is not logged, so animated and plain transitions leave the same entries.
    void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }

private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
};

}  // namespace uitest
