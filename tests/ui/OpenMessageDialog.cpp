/*
 * Finds an open dialog by walking GTK's list of toplevel windows and taking the first visible one
 * of the wanted type, or null.
 */
#include "OpenMessageDialog.h"

namespace sorvanite::test {
namespace {

GtkWindow* shownToplevel(GType type)
{
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWindow* found = nullptr;
    for (guint index = 0; index < g_list_model_get_n_items(toplevels) && !found; ++index) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, index));
        if (G_TYPE_CHECK_INSTANCE_TYPE(window, type) && gtk_widget_get_visible(GTK_WIDGET(window)))
            found = window;
        // The list returned a new reference, dropped even for the match, so callers get a borrowed
        // pointer.
        g_object_unref(window);
    }
    return found;
}

} // namespace

AdwMessageDialog* openMessageDialog()
{
    return ADW_MESSAGE_DIALOG(shownToplevel(ADW_TYPE_MESSAGE_DIALOG));
}

GtkFileChooserDialog* openFileChooserDialog()
{
    return GTK_FILE_CHOOSER_DIALOG(shownToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG));
}

} // namespace sorvanite::test
