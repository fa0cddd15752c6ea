#pragma once

#include "shields/ContentRuleList.h"
#include "shields/ContentRuleListError.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sorvanite {

// What a content blocker reported for one compilation: a list, an error, or (a broken
// blocker) neither.
struct ContentRuleListCompilation {
    std::shared_ptr<const ContentRuleList> list;
    std::optional<ContentRuleListError> error;
};

// A content blocker that compiles content-rule JSON (a top-level array of trigger/action
// objects) and stores the result under an identifier, replacing an earlier list of that
// identifier. Called on the main thread; the completion runs exactly once, on the main thread,
// possibly after compile() has returned.
class ContentRuleListCompiler {
public:
    using Completion = std::move_only_function<void(ContentRuleListCompilation)>;

    virtual ~ContentRuleListCompiler() = default;

    virtual void compile(const std::string& identifier, const std::string& encodedContentRuleList,
                         Completion completion) = 0;
};

} // namespace sorvanite
