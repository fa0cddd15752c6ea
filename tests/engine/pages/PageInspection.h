#pragma once

#include <string>
#include <vector>

namespace sorvanite::test {

// A page document as Python's own HTML parser reads it back: how many script elements, the event
// handler attributes and dangerous links it holds, every link, every element's classes and the
// text with the entities decoded.
struct PageInspection {
    int scripts = 0;
    std::vector<std::string> handlers;
    std::vector<std::string> unsafeLinks;
    std::vector<std::string> links;
    std::vector<std::string> classes;
    std::string text;

    static PageInspection of(const std::string& html);
};

} // namespace sorvanite::test
