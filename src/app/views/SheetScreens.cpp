/*
 * Maps each kind of sheet to a function that builds its screen. The router looks up the kind and
 * calls the function with a context, and every call makes a new widget that the caller owns. The
 * functions capture nothing: what a screen needs comes from the context, either passed straight to
 * the view or first gathered into services for a presenter.
 */
#include "views/SheetScreens.h"

#include "presenters/SettingsScreenServices.h"
#include "presenters/VaultScreenServices.h"
#include "views/DownloadsSheetView.h"
#include "views/GeminiChatView.h"
#include "views/GitHubToolkitView.h"
#include "views/SettingsScreenView.h"
#include "views/SpywareVerifierView.h"
#include "views/TLSInspectorView.h"
#include "views/TabSwitcherView.h"
#include "views/TunnelScreenView.h"
#include "views/VaultScreenView.h"

namespace sorvanite {

const std::map<ActiveSheet::Kind, SheetScreenFactory>& sheetScreens()
{
    using Kind = ActiveSheet::Kind;
    // Built on the first call and shared by all later ones. shareItems has no entry because the
    // router answers it with a dialog before looking here; another kind without an entry gets the
    // router's placeholder page.
    static const std::map<Kind, SheetScreenFactory> screens{
        {Kind::tabs,
         [](const SheetScreenContext& context) -> std::unique_ptr<Gtk::Widget> {
             return std::make_unique<TabSwitcherView>(context.browser, context.burnAllSessions, context.close);
         }},
        {Kind::downloads,
         [](const SheetScreenContext& context) -> std::unique_ptr<Gtk::Widget> {
             return std::make_unique<DownloadsSheetView>(context.browser, context.close);
         }},
        {Kind::tlsInspector,
         [](const SheetScreenContext& context) -> std::unique_ptr<Gtk::Widget> {
             // The kill switch gate is made from the view model at each build, as the context
             // carries none.
             return std::make_unique<TLSInspectorView>(context.browser, context.inspector,
                                                       TLSInspectorPresenter::killSwitchGate(context.browser),
                                                       context.close);
         }},
        {Kind::vault,
         [](const SheetScreenContext& context) -> std::unique_ptr<Gtk::Widget> {
             // The services are moved into the presenter and the view gets the presenter, so this
             // view is not handed the view model directly.
             auto services = VaultScreenServices::fromBrowser(context.browser, context.authenticator, context.pasteboard);
             return std::make_unique<VaultScreenView>(VaultScreenPresenter::create(std::move(services)), context.close);
         }},
        {Kind::spywareVerifier,
         [](const SheetScreenContext& context) -> std::unique_ptr<Gtk::Widget> {
             return std::make_unique<SpywareVerifierView>(context.browser, context.close);
         }},
        {Kind::githubToolkit,
         [](const SheetScreenContext& context) -> std::unique_ptr<Gtk::Widget> {
             return std::make_unique<GitHubToolkitView>(context.browser, context.close);
         }},
        {Kind::quantumVPN,
         [](const SheetScreenContext& context) -> std::unique_ptr<Gtk::Widget> {
             return std::make_unique<TunnelScreenView>(context.browser, context.close);
         }},
        {Kind::settings,
         [](const SheetScreenContext& context) -> std::unique_ptr<Gtk::Widget> {
             // Built in the same steps as the vault, but with the TLS inspector where the vault
             // takes the pasteboard.
             auto services = SettingsScreenServices::fromBrowser(context.browser, context.inspector, context.authenticator);
             return std::make_unique<SettingsScreenView>(SettingsScreenPresenter::create(std::move(services)), context.close);
         }},
        {Kind::geminiAI,
         [](const SheetScreenContext& context) -> std::unique_ptr<Gtk::Widget> {
             return std::make_unique<GeminiChatView>(context.browser, context.close);
         }},
    };
    return screens;
}

} // namespace sorvanite
