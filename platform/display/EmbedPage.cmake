# Writes a C++ source that holds the page's files as string literals.
# Usage: cmake -DOUT=<file.cpp> -DPAGE_DIR=<dir> -P EmbedPage.cmake
set(entries "/|index.html|text/html"
            "/display.css|display.css|text/css"
            "/display.js|display.js|text/javascript"
            "/pictures.js|pictures.js|text/javascript")
set(body "// Generated from platform/display/page by EmbedPage.cmake. Do not edit.\n")
string(APPEND body "#include \"platform/display/PageAssets.h\"\n\n#include <array>\n\n")
string(APPEND body "namespace platform::display {\n\nnamespace {\nconst std::array<PageAssets::Asset, 4> kAssets{{\n")
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 path)
  list(GET parts 1 file)
  list(GET parts 2 type)
  file(READ "${PAGE_DIR}/${file}" content)
  string(FIND "${content}" ")OrvellaPage\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal's closing delimiter")
  endif()
  string(APPEND body "    {\"${path}\", \"${type}; charset=utf-8\", R\"OrvellaPage(${content})OrvellaPage\"},\n")
endforeach()
string(APPEND body "}};\n}  // namespace\n\n")
string(APPEND body "const PageAssets::Asset* PageAssets::find(std::string_view path) {\n")
string(APPEND body "    for (const auto& a : kAssets)\n        if (a.path == path) return &a;\n    return nullptr;\n}\n\n")
string(APPEND body "}  // namespace platform::display\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
