#pragma once

// How the web process extension tells a tab how its web processes come up: user messages to the
// tab's web context, one when a process has started, and one for each page a process makes, the
// page a load runs in; neither carries anything. When WebKit loads another site's page in a new
// web process, they are the only signs that the load goes on: WebKit may drop it before that
// process makes the page, and says nothing. Shared by the app and the extension.
namespace sorvanite::WebProcessProgressMessage {

inline constexpr const char* processStarted = "sorvanite.web-process-started";
inline constexpr const char* pageCreated = "sorvanite.web-page-created";

} // namespace sorvanite::WebProcessProgressMessage
