#pragma once

#include <string_view>

namespace platform::display {

// The display's page: its HTML, style sheet and script (page/ in the source tree), built into
// the library so that the program needs no files next to it.
class PageAssets {
public:
    struct Asset {
        std::string_view path;         // "/", "/display.css", "/display.js"
        std::string_view contentType;  // with its charset
        std::string_view body;
    };
    // The asset served at the path, or nullptr.
    static const Asset* find(std::string_view path);
};

}  // namespace platform::display
