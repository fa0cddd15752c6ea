#pragma once

namespace sorvanite {

// Where the app stands with the user: `active` while one of its windows has the focus.
enum class ScenePhase { active, inactive, background };

} // namespace sorvanite
