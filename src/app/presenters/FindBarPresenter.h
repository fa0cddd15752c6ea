#pragma once

#include "presenters/FindBarState.h"
#include "presenters/ModelStatePresenter.h"

#include <string>
#include <string_view>

namespace sorvanite {

// The find bar: a field bound to the view model's find query, previous and next buttons and
// "Done". The search itself (trimming, wrapping, ignoring a blank query) is the view model's.
class FindBarPresenter final : public ModelStatePresenter<FindBarState> {
public:
    static constexpr std::string_view placeholder = "Find in page…";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view searchSystemImage = "magnifyingglass";
    static constexpr std::string_view previousSystemImage = "chevron.up";
    static constexpr std::string_view nextSystemImage = "chevron.down";

    explicit FindBarPresenter(BrowserShellModel& model);

    void editQuery(std::string text);
    // The field's return key.
    void submit();
    void previous();
    void next();
    // Hides the bar, then empties the query, so that the bar opens empty next time.
    void done();

private:
    FindBarState compute() const override;
};

} // namespace sorvanite
