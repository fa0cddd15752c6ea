#include "OpenMessageDialog.h"

namespace sorvanite::test {

AdwMessageDialog* openMessageDialog()
{
    GListModel* toplevels = gtk_window_get_toplevels();
    AdwMessageDialog* found = nullptr;
    for (guint index = 0; index < g_list_model_get_n_items(toplevels) && !found; ++index) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, index));
        if (ADW_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)))
            found = ADW_MESSAGE_DIALOG(window);
        g_object_unref(window);
    }
    return found;
}

} // namespace sorvanite::test
