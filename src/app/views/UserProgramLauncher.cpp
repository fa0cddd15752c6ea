/*
 * Starts desktop applications with the environment and file mask held by UserEnvironment instead
 * of this process's own. showFolder looks up the default application for folders and goes through
 * launch. launch prepares the context and the URIs and has restoreMask run in the child.
 */
#include "views/UserProgramLauncher.h"

#include "engine/UserEnvironment.h"
#include "webkit/GObjectPointer.h"

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

namespace sorvanite {
namespace {

// Runs in the started program's process, between fork and exec: async-signal-safe calls only.
void restoreMask(gpointer mask)
{
    ::umask(static_cast<mode_t>(GPOINTER_TO_UINT(mask)));
}

GObjectPointer<GAppLaunchContext> userLaunchContext(GdkDisplay* display)
{
    GObjectPointer<GAppLaunchContext> context(display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                                      : g_app_launch_context_new());
    // A variable without a value is removed for the child, which would otherwise inherit it from
    // this process.
    for (const auto& variable : UserEnvironment::variables()) {
        if (variable.value)
            g_app_launch_context_setenv(context.get(), variable.name.c_str(), variable.value->c_str());
        else
            g_app_launch_context_unsetenv(context.get(), variable.name.c_str());
    }
    return context;
}

} // namespace

bool UserProgramLauncher::launch(GAppInfo* app, GList* files, GdkDisplay* display, GError** error)
{
    // GIO's own launch gives no way to set the started program's mask.
    if (!G_IS_DESKTOP_APP_INFO(app)) {
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "%s cannot be started: it has no desktop entry.",
                    g_app_info_get_display_name(app));
        return false;
    }
    auto context = userLaunchContext(display);
    GList* uris = nullptr;
    // Walking backwards and prepending keeps the order without searching for the end each time:
    // for files a, b the list is first b, then a, b.
    for (GList* each = g_list_last(files); each; each = each->prev)
        uris = g_list_prepend(uris, g_file_get_uri(G_FILE(each->data)));
    // The mask travels inside the pointer itself, so there is no memory to keep or free for the
    // child's setup.
    bool started = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(app), uris, context.get(), G_SPAWN_SEARCH_PATH, restoreMask,
        GUINT_TO_POINTER(static_cast<guint>(UserEnvironment::fileCreationMask())), nullptr, nullptr, error);
    // The list and its strings still belong to this method after the launch, whether it succeeded
    // or not.
    g_list_free_full(uris, g_free);
    return started;
}

bool UserProgramLauncher::showFolder(const std::filesystem::path& folder, GdkDisplay* display, GError** error)
{
    GObjectPointer<GFile> file(g_file_new_for_path(folder.c_str()));
    GObjectPointer<GAppInfo> app(g_app_info_get_default_for_type("inode/directory", FALSE));
    if (!app) {
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "No application is set to show folders.");
        return false;
    }
    // One node on the stack is enough, since launch only reads the list.
    GList files = {file.get(), nullptr, nullptr};
    return launch(app.get(), &files, display, error);
}

} // namespace sorvanite
