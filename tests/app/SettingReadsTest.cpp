// Every read of a setting in the shipped sources has its entry in the list of the program that
// reads it, and every entry is read: the lists are what the programs check at their start, so a
// reader added without an entry would take a value of any kind, null or out of any range
// without a word, and an entry that nothing reads would let a member pass that nothing uses.
// The one list of every member (platform/foundation/ConfigurationMembers) is held to the
// programs' lists, since each program names a member that is in none of them.
//
// A setting is read where its path is written: the app's layers read the settings by full path
// ("display.port", in a call or in a member's entry that its reader reads through); the services
// read their own section, handed to them as a value, by the member's name ("max_body_bytes"),
// through `get("name")` (the services read requests with JSON libraries of their own, so a
// platform Value there is the configuration) or the section readers' helpers `seconds("name", ...)`,
// `whole("name", ...)` and `numberOf(section, "name", ...)`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Orvella_IOS/App/ProgramConfiguration.h"
#include "platform/foundation/ConfigurationMembers.h"
#include "services/account/AccountService.h"
#include "services/common/ServerLimits.h"
#include "services/common/ServiceProgram.h"
#include "services/remote_auth/RemoteAuthService.h"

namespace orvella::testing {
namespace {

namespace fs = std::filesystem;
using platform::foundation::SettingKind;
using platform::foundation::SettingMember;

// A source with its comments, and the texts of raw string literals, taken out: what the program
// does, not what it says about it.
std::string codeOf(const std::string& text) {
    std::string code;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
        } else if (text.compare(i, 2, "/*") == 0) {
            const auto end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
            code += ' ';
        } else if (text.compare(i, 2, "R\"") == 0 && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
            const auto open = text.find('(', i);
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const auto end = text.find(close, open);
            i = end == std::string::npos ? text.size() : end + close.size();
            code += "\"\"";
        } else if (text[i] == '"' || text[i] == '\'') {
            const char quote = text[i];
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != quote) j += text[j] == '\\' ? 2 : 1;
            code.append(text, i, j + 1 - i);
            i = j + 1;
        } else {
            code += text[i++];
        }
    }
    return code;
}

struct Source {
    std::string path;  // from the source root
    std::string code;
};

std::vector<Source> sourcesUnder(const std::string& tree) {
    std::vector<Source> sources;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(ORVELLA_SOURCE_DIR) / tree)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        sources.push_back({fs::relative(entry.path(), ORVELLA_SOURCE_DIR).string(), codeOf(text.str())});
    }
    return sources;
}

// Every match of the first group of `pattern` in the code.
std::vector<std::string> matches(const std::string& code, const std::regex& pattern) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

// A program's list, as full paths.
struct ProgramList {
    std::string name;
    std::string tree;  // where its own code is
    std::set<std::string> paths;
    std::set<std::string> sections;  // entries of kind Section: read with what is under them
};

void add(ProgramList& list, std::span<const SettingMember> members, const std::string& section = {}) {
    for (const SettingMember& m : members) {
        const std::string path = section.empty() ? std::string(m.path) : section + "." + std::string(m.path);
        list.paths.insert(path);
        if (m.kind == SettingKind::Section) list.sections.insert(path);
    }
}

ProgramList appList() {
    ProgramList list{"Orvella_IOS", {}, {}, {}};
    add(list, ProgramConfiguration::members());
    return list;
}

ProgramList serviceList(const std::string& name, const std::string& section, std::span<const SettingMember> members,
                        std::span<const SettingMember> others = {}) {
    ProgramList list{name, "services/" + section + "/", {}, {}};
    list.paths.insert(section);
    list.sections.insert(section);
    add(list, services::common::ServiceProgram::ownMembers(), section);
    add(list, members, section);
    add(list, others);
    return list;
}

ProgramList remoteAuthList() {
    return serviceList("remote-auth-service", "remote_auth", services::remote_auth::RemoteAuthService::configurationMembers(),
                       services::remote_auth::RemoteAuthService::kProgramMembers);
}

ProgramList accountList() {
    return serviceList("account-service", "account", services::account::AccountService::configurationMembers());
}

// The last part of a path, as a section's reader names it ("user_id" of "remote_auth.users[].user_id").
std::string nameOf(std::string path) {
    path = path.substr(path.rfind('.') == std::string::npos ? 0 : path.rfind('.') + 1);
    if (path.size() > 2 && path.ends_with("[]")) path.resize(path.size() - 2);
    return path;
}

// The members that the run command's scripts read and no program does.
const std::set<std::string> kRunCommandOnly = {"app.server_url", "app.client_id", "app.client_secret"};

class SettingReadsTest : public ::testing::Test {
protected:
    // The top-level sections of the file: a literal that starts with one of them and a dot is a
    // setting's path.
    std::regex fullPath() const {
        std::string sections;
        for (std::string_view m : platform::foundation::configurationMembers())
            if (m.find('.') == std::string_view::npos) sections += (sections.empty() ? "" : "|") + std::string(m);
        return std::regex("\"((?:" + sections + ")\\.[A-Za-z0-9_.\\[\\]]+)\"");
    }
    // What a service reads from its section by name: the value's own `get`, and the section
    // readers' helpers (the bodies' readers, `body.whole("times", ...)`, are members of another).
    const std::regex valueRead{R"re((?:\.|->)\s*get\s*\(\s*"([^"]*)")re"};
    const std::regex helperRead{R"re((?:^|[^.>\w])(?:seconds|whole)\s*\(\s*"([^"]*)")re"};
    const std::regex numberRead{R"re((?:^|[^.>\w])numberOf\s*\(\s*\w+\s*,\s*"([^"]*)")re"};
    // The files that hold the programs' lists themselves, which name every entry.
    const std::set<std::string> listFiles{"Orvella_IOS/App/ProgramConfiguration.cpp"};
};

// In the app's layers (and the foundation the services share), every literal path of a setting is
// an entry of the app's list; every entry of it is read somewhere outside the list.
TEST_F(SettingReadsTest, EverySettingTheAppReadsHasItsEntryAndEveryEntryIsRead) {
    const ProgramList app = appList();
    std::set<std::string> read;
    for (const char* tree : {"platform", "Keystead", "ZephalMobileSDK", "Orvella_IOS"}) {
        for (const Source& source : sourcesUnder(tree)) {
            if (source.path == "platform/foundation/ConfigurationMembers.cpp") continue;  // every program's
            for (const std::string& path : matches(source.code, fullPath())) {
                if (listFiles.contains(source.path)) continue;
                read.insert(path);
                EXPECT_TRUE(app.paths.contains(path)) << source.path << " reads \"" << path << "\", which "
                                                      << app.name << " does not check";
            }
        }
    }
    ASSERT_FALSE(read.empty());
    for (const std::string& path : app.paths) {
        if (app.sections.contains(path)) {
            EXPECT_TRUE(std::any_of(read.begin(), read.end(), [&](const std::string& r) { return r.starts_with(path + "."); }))
                << "nothing reads a member of the section " << path;
            continue;
        }
        EXPECT_TRUE(read.contains(path)) << app.name << " checks " << path << ", which it does not read";
    }
}

// In the services, every name a service reads from its section (and every path it reads outside
// it) is an entry of that service's list (of either list, for the code they share); every entry
// is read.
TEST_F(SettingReadsTest, EverySettingAServiceReadsHasItsEntryAndEveryEntryIsRead) {
    const ProgramList lists[] = {remoteAuthList(), accountList()};
    auto names = [](const ProgramList& list) {
        std::set<std::string> out;
        for (const std::string& path : list.paths) out.insert(nameOf(path));
        return out;
    };
    std::map<std::string, std::set<std::string>> readBy;  // program -> names and full paths read
    for (const Source& source : sourcesUnder("services")) {
        std::vector<const ProgramList*> readers;
        for (const ProgramList& list : lists)
            if (source.path.starts_with("services/common/") || source.path.starts_with(list.tree)) readers.push_back(&list);
        if (readers.empty()) continue;  // the PKI reads no configuration
        std::vector<std::string> sectionNames;
        for (const std::regex* read : {&valueRead, &helperRead, &numberRead})
            for (const std::string& n : matches(source.code, *read)) sectionNames.push_back(n);
        for (const std::string& name : sectionNames) {
            bool listed = false;
            for (const ProgramList* list : readers) {
                if (names(*list).contains(name)) {
                    listed = true;
                    readBy[list->name].insert(name);
                }
            }
            EXPECT_TRUE(listed) << source.path << " reads \"" << name << "\" from its section, which its program does not check";
        }
        for (const std::string& path : matches(source.code, fullPath())) {
            bool listed = false;
            for (const ProgramList* list : readers) {
                if (list->paths.contains(path)) {
                    listed = true;
                    readBy[list->name].insert(path);
                }
            }
            EXPECT_TRUE(listed) << source.path << " reads \"" << path << "\", which its program does not check";
        }
    }
    // The server's limits are read through their entries (ServerLimits.cpp), not by a literal name.
    for (const SettingMember& m : services::common::ServerLimits::kMembers) readBy["remote-auth-service"].insert(m.name());
    for (const ProgramList& list : lists) {
        const auto& read = readBy[list.name];
        ASSERT_FALSE(read.empty()) << list.name;
        for (const std::string& path : list.paths) {
            if (list.sections.contains(path) || path.ends_with("[]")) continue;  // read with their members
            EXPECT_TRUE(read.contains(path) || read.contains(nameOf(path)))
                << list.name << " checks " << path << ", which it does not read";
        }
    }
}

// The one list of every member is exactly the programs' lists together, with the members only the
// run command reads, which its scripts do read.
TEST_F(SettingReadsTest, TheListOfEveryMemberIsTheProgramsListsTogether) {
    std::set<std::string> together = kRunCommandOnly;
    for (const ProgramList& list : {appList(), remoteAuthList(), accountList()})
        together.insert(list.paths.begin(), list.paths.end());
    const auto every = platform::foundation::configurationMembers();
    const std::set<std::string> listed(every.begin(), every.end());
    EXPECT_EQ(listed.size(), every.size()) << "each member once";
    std::vector<std::string> missing, extra;
    std::set_difference(together.begin(), together.end(), listed.begin(), listed.end(), std::back_inserter(missing));
    std::set_difference(listed.begin(), listed.end(), together.begin(), together.end(), std::back_inserter(extra));
    EXPECT_EQ(missing, std::vector<std::string>{}) << "read by a program, named by all as read by none";
    EXPECT_EQ(extra, std::vector<std::string>{}) << "in the list of every member, read by no program";

    std::string scripts;
    for (const char* script : {"scripts/run.sh", "scripts/local-config.sh"}) {
        std::ifstream in(fs::path(ORVELLA_SOURCE_DIR) / script);
        std::stringstream text;
        text << in.rdbuf();
        scripts += text.str();
    }
    for (const std::string& path : kRunCommandOnly)
        EXPECT_NE(scripts.find("[\"app\"][\"" + nameOf(path) + "\"]"), std::string::npos) << path;
}

}  // namespace
}  // namespace orvella::testing
