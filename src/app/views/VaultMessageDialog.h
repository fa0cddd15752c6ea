#pragma once

#include "webkit/GObjectPointer.h"

#include <adwaita.h>
#include <functional>
#include <gtkmm/widget.h>
#include <string>
#include <vector>

namespace sorvanite {

// One libadwaita message dialog over `parent` (none: a window of its own): a heading, a body, optional extra
// content (a new widget that the dialog takes over) and a row of responses. The handler hears the chosen response's id exactly once (the
// close response when the dialog is dismissed); the dialog then closes itself. Destroying this
// object while the dialog is up closes it without calling the handler, so no answer reaches an
// owner that is gone.
class VaultMessageDialog {
public:
    struct Response {
        std::string id;
        std::string label;
        AdwResponseAppearance appearance = ADW_RESPONSE_DEFAULT;
    };
    using Handler = std::function<void(const std::string& response)>;

    VaultMessageDialog(GtkWindow* parent, const std::string& heading, const std::string& body,
                       const std::vector<Response>& responses, const std::string& closeResponse, Handler handler,
                       GtkWidget* extraChild = nullptr);
    ~VaultMessageDialog();
    VaultMessageDialog(const VaultMessageDialog&) = delete;
    VaultMessageDialog& operator=(const VaultMessageDialog&) = delete;

    // The window that holds `widget`, if it is in one.
    static GtkWindow* windowOf(Gtk::Widget& widget);

    void present();
    // Whether the dialog is still waiting for its answer.
    bool isOpen() const { return !m_answered; }
    GtkWindow* window() const { return GTK_WINDOW(m_dialog.get()); }

private:
    static void onResponse(AdwMessageDialog* dialog, const char* response, gpointer self);

    GObjectPointer<GtkWidget> m_dialog;
    Handler m_handler;
    bool m_answered = false;
};

} // namespace sorvanite
