#pragma once

#include <string>

namespace sorvanite {

// A compiled content-rule list, ready to be attached to web views. The content blocker that
// compiled it subclasses this with its own handle; the core only passes it along.
class ContentRuleList {
public:
    virtual ~ContentRuleList() = default;

    // The identifier it was compiled and stored under.
    virtual std::string identifier() const = 0;
};

} // namespace sorvanite
