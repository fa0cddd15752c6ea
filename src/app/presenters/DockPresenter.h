#pragma once

#include "presenters/DockState.h"
#include "presenters/ModelStatePresenter.h"

#include <string>
#include <string_view>

namespace sorvanite {

// The bottom dock: the search-provider menu and the address field, then back, forward, home, the
// tools menu, the tab count and the burn button. It keeps the main screen's two pieces of local
// state, the address field's focus and whether the burn confirmation is up; everything else is
// the view model's.
class DockPresenter final : public ModelStatePresenter<DockState> {
public:
    static constexpr std::string_view addressPlaceholder = "Search or URL (!gh !w !arxiv !cve)…";
    static constexpr std::string_view tabsAccessibilityLabel = "Tabs";
    static constexpr std::string_view burnAccessibilityLabel = "Burn All Sessions";
    static constexpr std::string_view burnSystemImage = "flame.fill";
    static constexpr std::string_view providerCheckSystemImage = "checkmark";

    static constexpr std::string_view burnConfirmTitle = "Burn All Ephemeral Sessions?";
    static constexpr std::string_view burnConfirmMessage =
        "Wipes tabs, cookies, downloads, RAM GitHub tokens, and rotates your Post-Quantum Vault keypair.";
    static constexpr std::string_view burnConfirmAction = "Burn Sessions & Rotate ML-KEM-1024 Keys";
    static constexpr std::string_view burnCancelAction = "Cancel";
    // The texts while the burn leaves the vault's key pair as it is.
    static constexpr std::string_view burnConfirmMessageKeepingKeys =
        "Wipes tabs, cookies, downloads and RAM GitHub tokens.";
    static constexpr std::string_view burnConfirmActionKeepingKeys = "Burn Sessions";

    explicit DockPresenter(BrowserShellModel& model);

    // Chooses the provider for the next search; loads nothing and leaves the settings alone.
    void chooseProvider(AnonymousSearchProvider provider);
    void editAddress(std::string text);
    void setAddressFocused(bool focused);
    // The field's return key: the view model reads the text.
    void submitAddress();
    // The clear button or the reload/stop button, whichever is shown.
    void tapTrailingButton();
    void goBack();
    void goForward();
    void goHome();
    void openTabs();

    // The burn button only asks; nothing is wiped before the confirmation.
    void tapBurn();
    void confirmBurn();
    void cancelBurn();

private:
    DockState compute() const override;

    bool m_addressFocused = false;
    bool m_showBurnConfirm = false;
};

} // namespace sorvanite
