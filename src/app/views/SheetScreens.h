#pragma once

#include "engine/ActiveSheet.h"
#include "views/SheetScreenContext.h"

#include <functional>
#include <gtkmm/widget.h>
#include <map>
#include <memory>

namespace sorvanite {

// Builds a screen afresh for one presentation of its sheet.
using SheetScreenFactory = std::function<std::unique_ptr<Gtk::Widget>(const SheetScreenContext&)>;

// The screen of each sheet, one entry per case; a case without an entry shows a placeholder page
// with its title and "Done". The share case is not a page (the router offers its files in the
// share dialog).
const std::map<ActiveSheet::Kind, SheetScreenFactory>& sheetScreens();

} // namespace sorvanite
