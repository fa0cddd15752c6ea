#pragma once

#include "base/Url.h"

#include <string>
#include <vector>

namespace sorvanite {

// A language-model server that answered with a list of models.
struct DetectedLocalLLMServer {
    std::string label;               // the name of the candidate that answered, "Ollama (:11434)"
    Url chatURL;                     // where chat completions are posted
    std::vector<std::string> models; // in the server's order; never empty, no empty name

    bool operator==(const DetectedLocalLLMServer&) const = default;
};

} // namespace sorvanite
