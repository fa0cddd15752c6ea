#pragma once

#include "views/ShellStyleSheet.h"

#include <filesystem>
#include <gtkmm/button.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

namespace sorvanite::test {

// A window that hosts one sheet as the app's router will (the sheet as its only child, the
// shell's style sheet installed), and draws it into a PNG file as test output.
class SheetTestWindow {
public:
    SheetTestWindow();
    ~SheetTestWindow();

    // Shows `sheet` in the window and waits until it is drawn.
    void present(Gtk::Widget& sheet);
    // Waits for the next frame, so that changed content is laid out and painted.
    void waitForFrame();
    // Takes the sheet out again (as the router does when the sheet closes).
    void removeSheet();
    Gtk::Window& window() { return m_window; }

    // Draws the window into `name` beside the test program (the build folder, never the sources)
    // as it is now, at the app window's default size, and again 400 wide, as narrow as
    // a phone, into `name` with "-400" before its extension; then gives the window its size back.
    // Returns the first file, or an empty path when nothing could be drawn. A screen that cannot
    // be made 400 wide fails the test.
    std::filesystem::path savePicture(const std::string& name);

private:
    ShellStyleSheet m_style;
    Gtk::Window m_window;
};

// What SheetTestWindow::savePicture does, for any window of the test (`content` is what is drawn:
// the window, or one widget in it).
std::filesystem::path savePictures(Gtk::Window& window, Gtk::Widget& content, const std::string& name);

// Starts GTK and libadwaita for the test process (once; later calls do nothing). Every test
// that makes the engine or a sheet calls it first.
void initializeToolkit();

// Clicks `button` at once, as a pointer click would (activate() waits for its own animation).
void click(Gtk::Button& button);

} // namespace sorvanite::test
