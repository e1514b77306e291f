#pragma once

// The project's includes as data: which source includes which header on which line, and the
// drawing of one folder one level down: its entries (each sub-folder, and each unit of the files
// right inside it: X.h and X.cpp are the unit X) with the includes between them and the knots,
// the groups of entries whose includes run round a loop. The layering test checks its rules on
// these; the program include-drawing prints the drawing of any folder.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace layering {

struct Include {
    std::string file;  // the including source, from the source root ("platform/ui/View.cpp")
    int line = 0;
    std::string header;  // as written between the quotes or the brackets
    bool quoted = false;
};

bool isSource(const std::filesystem::path& path);
bool startsWith(const std::string& text, const std::string& prefix);

// The include on one line of source ("#include <a/b.h>", "  #  include \"a/b.h\""), if any.
std::optional<Include> includeOnLine(const std::string& line);

// Every include of the sources under `tree` (a folder from the root, "platform/"), sorted by
// file and line. Folders of installed packages (node_modules) and hidden ones are skipped.
std::vector<Include> includesUnder(const std::filesystem::path& root, const std::string& tree);

// The entry of `folder` that `path` (from the root) lies in: "Kit/" inside the sub-folder Kit,
// "OVButton" for OVButton.h or OVButton.cpp right inside; empty when the path is not under
// `folder`.
std::string entryOf(const std::string& path, const std::string& folder);

struct Drawing {
    std::string folder;
    std::set<std::string> entries;
    // From entry to entry: how many includes.
    std::map<std::string, std::map<std::string, int>> edges;
    // Each knot sorted, the largest first.
    std::vector<std::vector<std::string>> knots;
};

Drawing draw(const std::filesystem::path& root, std::string folder);
// The same from sources and includes read before (those outside the folder are passed over), so
// that every folder of a tree is drawn from one reading of it.
Drawing draw(const std::vector<std::string>& sources, const std::vector<Include>& includes, std::string folder);

// Every source under `tree` (a folder from the root), from the root, sorted; hidden folders and
// installed packages skipped.
std::vector<std::string> sourcesUnder(const std::filesystem::path& root, const std::string& tree);

// The drawing as text: one line per pair of entries ("A -> B (n)", marked "knot" when both lie
// in one knot), then the knots.
std::string format(const Drawing& drawing);

}  // namespace layering
