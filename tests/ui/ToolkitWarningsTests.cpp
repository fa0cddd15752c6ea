#include "SheetTestWindow.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>

// Every display test fails on a warning or a critical of GLib or GTK, from whichever library it
// comes; these are reported through GLib's structured log as well as its classic one.
TEST(ToolkitWarnings, FailTheTestThatCausesThem)
{
    sorvanite::test::initializeToolkit();
    EXPECT_NONFATAL_FAILURE(g_warning("a warning of the app"), "a warning of the app");
    EXPECT_NONFATAL_FAILURE(g_critical("a critical of the app"), "a critical of the app");
    EXPECT_NONFATAL_FAILURE(g_log("Gtk", G_LOG_LEVEL_WARNING, "a classic warning"), "Gtk: a classic warning");
    // GTK's own: markup it cannot read.
    EXPECT_NONFATAL_FAILURE(
        {
            Gtk::Label label;
            label.set_markup("Mode & Fail-Closed Kill-Switch");
        },
        "Failed to set text");
    // Messages and debug output pass.
    g_message("a message of the app");
    g_debug("debug output of the app");
}
