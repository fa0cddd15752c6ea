# cmake -DOUTPUT=<file.cpp> -DRESOURCES=<file|file...> -P EmbedAppResources.cmake
# Writes a C++ source holding every given file's bytes as a constant table entry, named after the
# file without its extension. Run at build time whenever one of the files changes.
set(entries "")
set(arrays "")
set(index 0)
string(REPLACE "|" ";" RESOURCES "${RESOURCES}")
list(SORT RESOURCES)
foreach(resource IN LISTS RESOURCES)
  get_filename_component(name ${resource} NAME_WE)
  get_filename_component(extension ${resource} LAST_EXT)
  string(TOLOWER "${extension}" extension)
  if(extension STREQUAL ".svg")
    set(mime "image/svg+xml")
  elseif(extension STREQUAL ".png")
    set(mime "image/png")
  elseif(extension STREQUAL ".jpg" OR extension STREQUAL ".jpeg")
    set(mime "image/jpeg")
  elseif(extension STREQUAL ".css")
    set(mime "text/css")
  elseif(extension STREQUAL ".js")
    set(mime "text/javascript")
  elseif(extension STREQUAL ".html")
    set(mime "text/html")
  else()
    set(mime "application/octet-stream")
  endif()
  file(READ ${resource} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "constexpr std::uint8_t resource${index}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"${name}\", \"${mime}\", {resource${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.tmp "// Generated from src/app/resources by cmake/EmbedAppResources.cmake; do not edit.
#include \"resources/AppResources.h\"

#include <array>

namespace sorvanite {
namespace {
${arrays}
const std::array<AppResource, ${index}> table{{
${entries}}};
} // namespace

std::span<const AppResource> AppResources::all()
{
    return table;
}

} // namespace sorvanite
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
