#pragma once

namespace sorvanite {

// What started a navigation, as WebKit reports it. WebKitGTK reports a link whose target frame
// is missing (target "_blank") as its own type; the engine passes it as `linkActivated` with no
// target frame.
enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

} // namespace sorvanite
