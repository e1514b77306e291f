/*
 * Reads the include lines of the C/C++ sources under a folder and draws that folder one level
 * down. Each source and header path is mapped to an entry, either a sub-folder or the stem of a
 * file right inside. Includes between different entries are counted per pair, and strongly
 * connected groups of more than one entry become the knots. The first draw overload walks the tree
 * twice, once for the sources and once for their includes, and hands both lists to the second.
 */
#include "layering/Includes.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>

namespace layering {

namespace fs = std::filesystem;

// rfind from position 0 can only match at the start, so this is a prefix test; an empty prefix
// always matches.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool isSource(const fs::path& path) {
    const auto extension = path.extension().string();
    // Compared case-sensitively, so other spellings and other extensions are never read.
    return extension == ".h" || extension == ".hpp" || extension == ".cpp" || extension == ".cc";
}

std::optional<Include> includeOnLine(const std::string& line) {
    // Spaces are allowed before and after the hash, and a line commented out with // does not
    // match because ^ anchors at the line start. The closing mark need not match the opening one.
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::smatch match;
    if (!std::regex_search(line, match, include)) return std::nullopt;
    Include found;
    found.header = match[2];
    found.quoted = match[1] == "\"";
    return found;
}

std::vector<Include> includesUnder(const fs::path& root, const std::string& tree) {
    std::vector<Include> found;
    for (const std::string& file : sourcesUnder(root, tree)) {
        std::ifstream in(root / file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (auto include = includeOnLine(line)) {
                include->file = file;
                include->line = number;
                found.push_back(*include);
            }
    }
    std::sort(found.begin(), found.end(), [](const Include& a, const Include& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    return found;
}

// folder must end with a slash so the prefix stops at a folder boundary, and draw ensures this.
// Example with folder f/: f/sub/C.cpp gives sub/, f/A.h gives A, and a path equal to f/ gives
// empty.
std::string entryOf(const std::string& path, const std::string& folder) {
    if (!startsWith(path, folder) || path.size() == folder.size()) return {};
    const std::string rest = path.substr(folder.size());
    const auto slash = rest.find('/');
    if (slash != std::string::npos) return rest.substr(0, slash + 1);
    return fs::path(rest).stem().string();
}

namespace {

// Tarjan's strongly connected components; the knots are those of more than one entry.
std::vector<std::vector<std::string>> knotsOf(const Drawing& d) {
    std::map<std::string, int> index, low;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> knots;
    int next = 0;
    // std::function lets the lambda recurse; the recursion depth grows with the longest chain of
    // unvisited entries.
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        // Entries with no outgoing includes have no row in edges.
        if (auto out = d.edges.find(v); out != d.edges.end())
            for (const auto& [w, count] : out->second) {
                if (!index.count(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (onStack.count(w)) {
                    low[v] = std::min(low[v], index[w]);
                }
            }
        // Only the root of a component, where low still equals its own index, pops the members off
        // the stack.
        if (low[v] != index[v]) return;
        std::vector<std::string> component;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            component.push_back(w);
        } while (w != v);
        // Single-entry components are dropped; self-loops cannot occur, since draw skips includes
        // within one entry.
        if (component.size() > 1) {
            std::sort(component.begin(), component.end());
            knots.push_back(component);
        }
    };
    for (const auto& v : d.entries)
        if (!index.count(v)) visit(v);
    // stable_sort keeps the discovery order among knots of equal size, so the output repeats from
    // run to run.
    std::stable_sort(knots.begin(), knots.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return knots;
}

}  // namespace

std::vector<std::string> sourcesUnder(const fs::path& root, const std::string& tree) {
    std::vector<std::string> found;
    const fs::path dir = root / tree;
    if (!fs::is_directory(dir)) return found;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // Hidden folders and node_modules are neither listed nor descended into.
        if (it->is_directory() && (name == "node_modules" || startsWith(name, "."))) {
            it.disable_recursion_pending();
            continue;
        }
        // Kept relative to root with forward slashes, so paths compare with include spellings and
        // with entryOf's folder prefix.
        if (it->is_regular_file() && isSource(it->path())) found.push_back(fs::relative(it->path(), root).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

Drawing draw(const fs::path& root, std::string folder) {
    return draw(sourcesUnder(root, folder), includesUnder(root, folder), folder);
}

Drawing draw(const std::vector<std::string>& sources, const std::vector<Include>& includes, std::string folder) {
    // Example: folder f becomes f/, so a sibling such as foo/ is not taken for part of it.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    Drawing d;
    d.folder = folder;
    for (const auto& source : sources)
        if (auto entry = entryOf(source, folder); !entry.empty()) d.entries.insert(entry);
    for (const auto& include : includes) {
        const std::string from = entryOf(include.file, folder);
        const std::string to = entryOf(include.header, folder);
        // Skips includes coming from or going outside the folder, and those inside one entry, such
        // as A.cpp including A.h.
        if (from.empty() || to.empty() || to == from) continue;
        // The target is added even when no source of it was read, for example when the header does
        // not exist.
        d.entries.insert(to);
        // Counts includes, not pairs of files: two files of one unit that include the same header
        // count 2.
        ++d.edges[from][to];
    }
    d.knots = knotsOf(d);
    return d;
}

std::string format(const Drawing& d) {
    // Maps each knot member to its knot's index, so an edge is marked "knot" only when both of its
    // ends share one.
    std::map<std::string, std::size_t> knotOf;
    for (std::size_t k = 0; k < d.knots.size(); ++k)
        for (const auto& entry : d.knots[k]) knotOf[entry] = k;
    auto sameKnot = [&](const std::string& a, const std::string& b) {
        auto ka = knotOf.find(a), kb = knotOf.find(b);
        return ka != knotOf.end() && kb != knotOf.end() && ka->second == kb->second;
    };
    std::string out = d.folder + ": " + std::to_string(d.entries.size()) + " entries\n";
    for (const auto& [from, tos] : d.edges)
        for (const auto& [to, count] : tos)
            out += "  " + from + " -> " + to + " (" + std::to_string(count) + ")" + (sameKnot(from, to) ? "  knot" : "") +
                   "\n";
    out += "knots: " + std::to_string(d.knots.size()) + "\n";
    for (const auto& knot : d.knots) {
        out += "  " + std::to_string(knot.size()) + ":";
        for (const auto& entry : knot) out += " " + entry;
        out += "\n";
    }
    return out;
}

}  // namespace layering
