#pragma once

#include "assistant/DeviceLanguageModel.h"
#include "assistant/GeminiContextAttachment.h"
#include "assistant/OnDeviceAIAvailability.h"

#include <span>
#include <string>
#include <string_view>

// The assistant without a hosted provider and without any key. Stateless.
namespace sorvanite::OnDeviceAIEngine {

// --- The device's language model ---------------------------------------------------------------

// Available, or unavailable with the reason text for the model's reported reason.
OnDeviceAIAvailability appleIntelligenceAvailability(const DeviceLanguageModel& model = *DeviceLanguageModel::platformModel());

// --- The offline security analyst ---------------------------------------------------------------

// A Markdown answer written on the device from fixed texts, without a language model or the
// network: a mode line, one section per attachment (TLS, forensic report or web page, chosen by
// the attachment's kind) and, when there are no attachments or the prompt is not blank, the fixed
// answer picked by the prompt's keywords. Deterministic for a given prompt, attachment list and
// model availability; never fails.
std::string deterministicSecurityAnalysis(std::string_view prompt, std::span<const GeminiContextAttachment> attachments,
                                          const DeviceLanguageModel& model = *DeviceLanguageModel::platformModel());

} // namespace sorvanite::OnDeviceAIEngine
