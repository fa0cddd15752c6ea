// Linked into every suite that runs on a display (the engine's and the screens'): a warning or a
// critical that GLib, GObject, GIO, GTK, libadwaita or WebKit reports in the test process fails
// the test that is running (or, between tests, the run). GTK reports most faults of a screen only
// this way, and goes on: a markup text it cannot parse, an icon it cannot load, a widget handed to
// two parents, a signal of a freed object. The message is still written where GLib writes it.
#include "support/ProcessScratchFolder.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <string_view>

namespace {

std::string_view fieldText(const GLogField* fields, gsize count, std::string_view key)
{
    for (gsize index = 0; index < count; ++index) {
        if (key == fields[index].key && fields[index].value) {
            const char* value = static_cast<const char*>(fields[index].value);
            return fields[index].length < 0 ? std::string_view(value)
                                            : std::string_view(value, static_cast<std::size_t>(fields[index].length));
        }
    }
    return {};
}

GLogWriterOutput failOnWarnings(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer)
{
    if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) {
        ADD_FAILURE() << (level & G_LOG_LEVEL_WARNING ? "warning" : "critical") << " from "
                      << fieldText(fields, count, "GLIB_DOMAIN") << ": " << fieldText(fields, count, "MESSAGE");
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

// Installed before main(), ahead of the first message of any library; the process's scratch folder
// is made first, so that GLib, GTK and WebKit keep their temporary files inside it.
const bool installed = [] {
    sorvanite::test::processScratchFolder();
    g_log_set_writer_func(failOnWarnings, nullptr, nullptr);
    return true;
}();

} // namespace
