#pragma once

#include <string>

namespace sorvanite {

// A script for web views to inject into pages, independent of the web engine.
struct UserScript {
    enum class InjectionTime { atDocumentStart, atDocumentEnd };

    std::string source;
    InjectionTime injectionTime = InjectionTime::atDocumentStart;
    bool forMainFrameOnly = false; // false: every frame
};

} // namespace sorvanite
