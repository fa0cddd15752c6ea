#pragma once

namespace sorvanite {

// The security badge of a tab: no verdict yet (a new tab or an internal page), a post-quantum key
// exchange, a classical one, or a page the browser refused.
enum class SecurityState { neutral, postQuantum, classical, blocked };

} // namespace sorvanite
