// include-drawing: the include drawing of folders of the source tree, one level down: each
// entry (a sub-folder, or the unit of the files of one name right inside the folder), the
// includes from entry to entry, and the knots, the entries whose includes run round a loop.
//
//   build/bin/include-drawing ZephalMobileSDK/Screens Orvella_IOS/Services
//
// Folders are named from the source root (--root, by default the tree this program was built
// from). Ends with status 2 on a folder that does not exist.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "layering/Includes.h"

int main(int argc, char** argv) {
    CLI::App app{"The include drawing of folders of the source tree, one level down, with its knots."};
    std::string root = ORVELLA_SOURCE_DIR;
    std::vector<std::string> folders;
    app.add_option("--root", root, "the source root")->check(CLI::ExistingDirectory);
    app.add_option("folders", folders, "folders from the source root")->required();
    CLI11_PARSE(app, argc, argv);
    for (const auto& folder : folders) {
        if (!std::filesystem::is_directory(std::filesystem::path(root) / folder)) {
            std::fprintf(stderr, "include-drawing: no folder %s under %s\n", folder.c_str(), root.c_str());
            return 2;
        }
        std::fputs(layering::format(layering::draw(root, folder)).c_str(), stdout);
    }
    return 0;
}
