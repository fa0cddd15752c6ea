/*
 * Forwards the find bar's actions to the shell model and derives the bar's state from it in
 * compute(), keeping no query of its own. Return and next both call findInPage(true), previous
 * passes false.
 */
#include "presenters/FindBarPresenter.h"

namespace sorvanite {

FindBarPresenter::FindBarPresenter(BrowserShellModel& model) : ModelStatePresenter(model)
{
    follow();
}

FindBarState FindBarPresenter::compute() const
{
    return {model().showFindBar(), model().findQuery()};
}

void FindBarPresenter::editQuery(std::string text)
{
    model().setFindQuery(std::move(text));
}

void FindBarPresenter::submit()
{
    model().findInPage(true);
}

void FindBarPresenter::previous()
{
    model().findInPage(false);
}

void FindBarPresenter::next()
{
    model().findInPage(true);
}

void FindBarPresenter::done()
{
    model().setShowFindBar(false);
    model().setFindQuery("");
}

} // namespace sorvanite
