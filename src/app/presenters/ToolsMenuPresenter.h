#pragma once

#include "presenters/BrowserShellModel.h"

#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// The dock's security and tools menu: the rows that open the tool sheets, the session switches,
// the page commands (find and zoom) and the settings row. It keeps no state: every row reads the
// model when the menu is built and acts on the model when tapped.
class ToolsMenuPresenter {
public:
    static constexpr std::string_view systemImage = "shield.lefthalf.filled";
    static constexpr std::string_view accessibilityLabel = "Security & Tools Menu";
    static constexpr std::string_view toolsSectionTitle = "Security & Tools";
    static constexpr std::string_view protectionsSectionTitle = "Session Protections";
    static constexpr std::string_view pageSectionTitle = "Page";
    static constexpr std::string_view findInPageTitle = "Find in Page";
    static constexpr std::string_view findInPageSystemImage = "doc.text.magnifyingglass";
    static constexpr std::string_view downloadsTitlePrefix = "Ephemeral Downloads (";
    static constexpr std::string_view downloadsSystemImage = "arrow.down.circle";
    // The zoom rows' fixed step of the page scale.
    static constexpr double zoomStep = 0.15;

    struct SheetRow {
        std::string title;
        std::string_view systemImage;
        BrowserShellModel::Sheet sheet;
    };

    // The session switches of the "Session Protections" section.
    enum class SessionSwitch { tor, hxOnly, httpsOnly, spywareShield, trackerShield };
    struct SwitchRow {
        std::string_view title;
        SessionSwitch sessionSwitch;
    };

    // The rows of the "Page" section.
    enum class PageCommand { findInPage, zoomIn, zoomOut, resetZoom };
    struct CommandRow {
        std::string_view title;
        std::string_view systemImage;
        PageCommand command;
    };

    explicit ToolsMenuPresenter(BrowserShellModel& model) : m_model(model) {}

    // The "Security & Tools" rows, in menu order, the downloads row last with the current count.
    std::vector<SheetRow> toolRows() const;
    // The last row, outside the sections.
    static SheetRow settingsRow();
    static std::vector<SwitchRow> switchRows();
    static std::vector<CommandRow> pageRows();

    void open(BrowserShellModel::Sheet sheet);
    // Shows or hides the find bar; the query stays as it was.
    void toggleFindBar();
    bool isOn(SessionSwitch sessionSwitch) const;
    // Changes the running session only; the stored settings keep their defaults.
    void setSwitch(SessionSwitch sessionSwitch, bool on);
    void run(PageCommand command);

private:
    BrowserShellModel& m_model;
};

} // namespace sorvanite
