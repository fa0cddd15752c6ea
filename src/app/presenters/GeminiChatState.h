#pragma once

#include "settings/AIProvider.h"

#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// What the assistant chat sheet shows: the header, the provider bar, the options menu, the
// context bar, the conversation and the composer.
struct GeminiChatState {
    // One turn of the conversation as its bubble shows it.
    struct Bubble {
        std::string id;
        bool isUser = false;
        // "You", or the back-end's name (else "AI") + " (" + the model (else nothing) + ")".
        std::string title;
        // "Attached: " + the turn's attachment summary, when it has one.
        std::optional<std::string> attachedLine;
        std::string text;
        bool operator==(const Bubble&) const = default;
    };
    // One model preset of the options menu; the selected one carries the check mark.
    struct Preset {
        std::string name;
        bool isSelected = false;
        bool operator==(const Preset&) const = default;
    };

    AIProvider selectedProvider = AIProvider::autoOnDevice;
    // The provider's display name, " · ", the model.
    std::string headerText;
    bool showsTorBadge = false;
    // Shown in place of the endpoint field while the on-device provider is selected.
    std::optional<std::string> readinessText;
    std::string endpointInput;
    std::string modelInput;
    std::vector<Preset> presets;
    bool showsResetEndpoint = false;
    bool canSaveTranscript = false;
    // Set while the kill switch keeps every request off this machine.
    std::optional<std::string> killSwitchNote;

    // Context bar: one chip per attachment ("kind: title").
    std::vector<std::string> chips;
    std::optional<std::string> statusMessage;

    // Conversation.
    std::vector<Bubble> bubbles;
    std::optional<std::string> errorMessage;

    // Composer.
    std::string promptInput;
    bool isSending = false;
    bool canSend = false;

    bool operator==(const GeminiChatState&) const = default;
};

} // namespace sorvanite
