#pragma once

#include <filesystem>
#include <gio/gio.h>
#include <gtk/gtk.h>

namespace sorvanite {

// Starts programs for the user ("Open With…", "Show in Folder") as the user started the browser:
// with the user's file mode creation mask and the variables the launch changed for itself
// (UserEnvironment) as the user had them, so that a program's temporary files never go into the
// launch's private folder, nor are its saved files private to the owner. A launch context of
// `display` (startup notification, the display) when there is one.
class UserProgramLauncher {
public:
    // Starts `app` on `files`; false with `error` set when it does not start. Only an application
    // of a desktop entry is started (every one GIO finds on this platform).
    static bool launch(GAppInfo* app, GList* files, GdkDisplay* display, GError** error);
    // Opens `folder` in the desktop's application for folders.
    static bool showFolder(const std::filesystem::path& folder, GdkDisplay* display, GError** error);
};

} // namespace sorvanite
