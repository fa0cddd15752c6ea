#pragma once

#include "presenters/BrowserShellModel.h"

#include <string_view>
#include <vector>

namespace sorvanite {

// The dock's security and tools menu: its label and the rows that open a sheet or toggle the find
// bar. The session switches and the zoom rows join it with the menu's own screen work.
class ToolsMenuPresenter {
public:
    static constexpr std::string_view systemImage = "shield.lefthalf.filled";
    static constexpr std::string_view accessibilityLabel = "Security & Tools Menu";
    static constexpr std::string_view toolsSectionTitle = "Security & Tools";
    static constexpr std::string_view pageSectionTitle = "Page";
    static constexpr std::string_view findInPageTitle = "Find in Page";
    static constexpr std::string_view findInPageSystemImage = "doc.text.magnifyingglass";

    struct SheetRow {
        std::string_view title;
        std::string_view systemImage;
        BrowserShellModel::Sheet sheet;
    };

    explicit ToolsMenuPresenter(BrowserShellModel& model) : m_model(model) {}

    // The "Security & Tools" rows, in menu order.
    static std::vector<SheetRow> toolRows();
    // The last row, outside the sections.
    static SheetRow settingsRow();

    void open(BrowserShellModel::Sheet sheet);
    // Shows or hides the find bar; the query stays as it was.
    void toggleFindBar();

private:
    BrowserShellModel& m_model;
};

} // namespace sorvanite
