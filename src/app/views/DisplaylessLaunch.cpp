#include "views/DisplaylessLaunch.h"

#include "webkit/GObjectPointer.h"

#include <cstdio>
#include <cstdlib>
#include <gio/gio.h>
#include <string>

namespace sorvanite::DisplaylessLaunch {

int run(const char* applicationID, int argc, char** argv)
{
    GObjectPointer<GApplication> application(g_application_new(applicationID, G_APPLICATION_HANDLES_COMMAND_LINE));
    GError* failure = nullptr;
    // Registered as the primary instance, this launch found no running browser: it lets the name
    // go again at once. Without a session bus GIO registers every launch as primary.
    bool registered = g_application_register(application.get(), nullptr, &failure);
    GErrorPointer error(failure);
    if (registered && g_application_get_is_remote(application.get()))
        return g_application_run(application.get(), argc, argv);
    std::fprintf(stderr, "%s\n", std::string(noDisplayLine).c_str());
    return EXIT_FAILURE;
}

} // namespace sorvanite::DisplaylessLaunch
