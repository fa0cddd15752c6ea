/*
 * Exercises a queue that holds the dialogs web pages ask for and shows at most one of them, taken
 * from the active tab, through an observable value. The tests enqueue requests with resolvers that
 * record what they are given, then move the queue on by switching tabs, answering by id,
 * dismissing, cancelling a tab or destroying the queue. The id returned by enqueue ties the steps
 * together: a later answer must name it, and a nil id means the request was already settled. Where
 * the recorded list is compared as a whole, the order of answers and the absence of extra ones are
 * checked too.
 */
#include "engine/policy/PageDialogQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sorvanite {
namespace {

// Every answer each page received, in order.
struct Answers {
    // One list is shared by all resolvers of a test, so the order of answers across different
    // askers shows as well.
    std::vector<std::pair<std::string, PageDialogAnswer>> received;

    // The resolver keeps a pointer to this object, and a queue calls its remaining resolvers when
    // destroyed. Answers must therefore outlive the queue, which is why the tests declare it
    // first. A resolver that is called twice adds two entries, so a double answer cannot go
    // unnoticed.
    PageDialogQueue::Resolver to(std::string page)
    {
        return [this, page = std::move(page)](const PageDialogAnswer& answer) { received.emplace_back(page, answer); };
    }
};

TEST(PageDialogQueue, TitlesNameTheKindAndTheAskingHost)
{
    struct Row {
        PageDialogKind kind;
        std::string host;
        std::string title;
    };
    // Confirm has no "Page" prefix, unlike alert and prompt. With an empty host the dash goes too,
    // leaving "Page Alert" alone.
    const std::vector<Row> rows{
        {PageDialogKind::alert, "example.org", "Page Alert — example.org"},
        {PageDialogKind::confirm, "127.0.0.1", "Confirm — 127.0.0.1"},
        {PageDialogKind::prompt, "bank.example", "Page Prompt — bank.example"},
        {PageDialogKind::alert, "", "Page Alert"},
    };
    for (const auto& row : rows) {
        PageDialog dialog{Uuid::random(), Uuid::random(), row.kind, "m", "", row.host};
        EXPECT_EQ(dialog.title(), row.title);
    }
}

TEST(PageDialogQueue, ABackgroundTabsRequestWaitsUntilItsTabIsActive)
{
    Answers answers;
    PageDialogQueue queue;
    Uuid active = Uuid::random();
    Uuid background = Uuid::random();
    queue.setActiveTab(active);

    int notifications = 0;
    auto token = queue.shown.observe([&](const std::optional<PageDialog>&) { ++notifications; });

    // Queued first, yet not shown: the active tab decides what is visible, not the order of
    // arrival alone.
    auto password = queue.enqueue(background, PageDialogKind::prompt, "Password?", "", "other.example", answers.to("bg"));
    EXPECT_FALSE(queue.shown.get().has_value());
    // Still zero, so neither registering the observer nor queuing for a background tab sends a
    // notification.
    EXPECT_EQ(notifications, 0);

    auto hello = queue.enqueue(active, PageDialogKind::alert, "Hello", "ignored", "example.org", answers.to("fg"));
    // Fatal on failure, because the lines below call value() on the optional, which throws when it
    // is empty.
    ASSERT_TRUE(queue.shown.get().has_value());
    EXPECT_EQ(queue.shown->value().id, hello);
    EXPECT_EQ(queue.shown->value().defaultText, ""); // only prompts keep a default text
    EXPECT_EQ(queue.shown->value().title(), "Page Alert — example.org");

    // Switching tabs hides the first and shows the other, neither answered.
    queue.setActiveTab(background);
    ASSERT_TRUE(queue.shown.get().has_value());
    EXPECT_EQ(queue.shown->value().id, password);
    EXPECT_EQ(queue.shown->value().title(), "Page Prompt — other.example");
    // Having no active tab is a valid state: nothing is shown, and both requests stay queued with
    // their resolvers uncalled.
    queue.setActiveTab(std::nullopt);
    EXPECT_FALSE(queue.shown.get().has_value());
    EXPECT_TRUE(answers.received.empty());
    EXPECT_EQ(queue.waitingCount(), 2u);
}

TEST(PageDialogQueue, EachRequestIsAnsweredOnceAndTheNextIsShown)
{
    Answers answers;
    PageDialogQueue queue;
    Uuid tab = Uuid::random();
    queue.setActiveTab(tab);
    auto first = queue.enqueue(tab, PageDialogKind::confirm, "Delete?", "", "example.org", answers.to("first"));
    auto second = queue.enqueue(tab, PageDialogKind::prompt, "Name?", "anon", "example.org", answers.to("second"));
    EXPECT_EQ(queue.shown->value().id, first);

    // By the time answer returns, the answered request is gone and the tab's next one is on show,
    // with no further call needed.
    EXPECT_TRUE(queue.answer(first, PageDialogAnswer::ok()));
    ASSERT_TRUE(queue.shown.get().has_value());
    EXPECT_EQ(queue.shown->value().id, second);
    EXPECT_EQ(queue.shown->value().defaultText, "anon");

    // The button and the dismissal of the same panel, and stray repeats: only the first counts.
    for (int repeat = 0; repeat < 5; ++repeat) {
        // The second dialog is on show during these calls. An answer that acted on whatever is
        // visible, instead of on its id, would settle the wrong request here.
        EXPECT_FALSE(queue.answer(first, PageDialogAnswer::cancelled()));
        EXPECT_FALSE(queue.answer(first, PageDialogAnswer::ok()));
    }
    EXPECT_TRUE(queue.answer(second, PageDialogAnswer::okWithText("Ada")));
    EXPECT_FALSE(queue.answer(second, PageDialogAnswer::cancelled()));
    EXPECT_FALSE(queue.cancelShown()); // the panel closing after its button finds nothing
    EXPECT_FALSE(queue.answer(Uuid::random(), PageDialogAnswer::ok()));
    EXPECT_FALSE(queue.shown.get().has_value());

    // Two entries for two requests: none of the thirteen refused calls above, ten of them in the
    // loop, reached a resolver.
    const std::vector<std::pair<std::string, PageDialogAnswer>> expected{
        {"first", PageDialogAnswer{true, std::nullopt}},
        {"second", PageDialogAnswer{true, std::string("Ada")}},
    };
    EXPECT_EQ(answers.received, expected);
}

TEST(PageDialogQueue, ATornDownTabsRequestsAreAnsweredAsCancelledWithoutTheUser)
{
    Answers answers;
    PageDialogQueue queue;
    Uuid closing = Uuid::random();
    Uuid staying = Uuid::random();
    queue.setActiveTab(closing);
    auto shownBefore = queue.enqueue(closing, PageDialogKind::prompt, "?", "x", "a.example", answers.to("prompt"));
    // Placed between the closing tab's two requests, so cancelling has to pick by tab and still
    // keep the order of the others.
    queue.enqueue(staying, PageDialogKind::alert, "!", "", "b.example", answers.to("other tab"));
    queue.enqueue(closing, PageDialogKind::confirm, "?", "", "a.example", answers.to("confirm"));

    // Settles the shown prompt and the waiting confirm alike. The closing tab is still the active
    // one, so nothing replaces the prompt, and the other tab's alert goes on waiting as the one
    // request left.
    queue.cancelRequestsOfTab(closing);
    EXPECT_FALSE(queue.shown.get().has_value());
    EXPECT_FALSE(queue.answer(shownBefore, PageDialogAnswer::ok()));
    const std::vector<std::pair<std::string, PageDialogAnswer>> expected{
        {"prompt", PageDialogAnswer::unansweredByTheUser()},
        {"confirm", PageDialogAnswer::unansweredByTheUser()},
    };
    EXPECT_EQ(answers.received, expected);
    EXPECT_EQ(queue.waitingCount(), 1u);
}

TEST(PageDialogQueue, AnAnswerThatBlocksMoreDialogsSilencesThatAskerInItsTabOnly)
{
    Answers answers;
    PageDialogQueue queue;
    Uuid tab = Uuid::random();
    Uuid otherTab = Uuid::random();
    queue.setActiveTab(tab);
    // The four requests vary tab and host separately. Blocking "loop.example" in the first tab
    // must settle "first" and "waiting", but spare "frame", which has another host, and "other
    // tab", which has the same host elsewhere.
    auto first = queue.enqueue(tab, PageDialogKind::alert, "1", "", "loop.example", answers.to("first"));
    queue.enqueue(tab, PageDialogKind::confirm, "2", "", "loop.example", answers.to("waiting"));
    auto frame = queue.enqueue(tab, PageDialogKind::alert, "3", "", "a frame inside the page", answers.to("frame"));
    queue.enqueue(otherTab, PageDialogKind::alert, "4", "", "loop.example", answers.to("other tab"));

    ASSERT_TRUE(queue.answer(first, PageDialogAnswer::ok().blockingMoreDialogs()));
    EXPECT_TRUE(queue.blocksDialogs(tab, "loop.example"));
    EXPECT_FALSE(queue.blocksDialogs(otherTab, "loop.example"));
    ASSERT_TRUE(queue.shown.get().has_value());
    EXPECT_EQ(queue.shown->value().id, frame) << "another asker in the tab still shows";

    // Asked again: answered at once, never shown.
    EXPECT_EQ(queue.enqueue(tab, PageDialogKind::prompt, "5", "x", "loop.example", answers.to("again")), Uuid::nil());
    EXPECT_EQ(queue.shown->value().id, frame);
    // The count includes the dialog on show: the frame's alert and the other tab's alert make 2.
    EXPECT_EQ(queue.waitingCount(), 2u);

    // The answering page gets its own answer first, with the blocking mark still on it, and only
    // then is its waiting request settled.
    const std::vector<std::pair<std::string, PageDialogAnswer>> expected{
        {"first", PageDialogAnswer::ok().blockingMoreDialogs()},
        {"waiting", PageDialogAnswer::unansweredByTheUser()},
        {"again", PageDialogAnswer::unansweredByTheUser()},
    };
    EXPECT_EQ(answers.received, expected);

    // A tab that goes takes what was blocked in it along.
    queue.cancelRequestsOfTab(tab);
    EXPECT_FALSE(queue.blocksDialogs(tab, "loop.example"));
}

TEST(PageDialogQueue, ADismissedPanelIsAnsweredAsCancelled)
{
    Answers answers;
    PageDialogQueue queue;
    Uuid tab = Uuid::random();
    queue.enqueue(tab, PageDialogKind::confirm, "Sure?", "", "example.org", answers.to("confirm"));
    EXPECT_FALSE(queue.cancelShown()); // no active tab: nothing shown, nothing answered
    // Activating a tab brings up a request that was queued before the tab became active.
    queue.setActiveTab(tab);
    EXPECT_TRUE(queue.cancelShown());
    EXPECT_FALSE(queue.cancelShown());
    const std::vector<std::pair<std::string, PageDialogAnswer>> expected{{"confirm", PageDialogAnswer::cancelled()}};
    EXPECT_EQ(answers.received, expected);
}

TEST(PageDialogQueue, DestroyingTheQueueCancelsWhatWaits)
{
    // Lives outside the inner block so that the resolvers can still write to it while the queue is
    // being destroyed.
    Answers answers;
    {
        PageDialogQueue queue;
        queue.enqueue(Uuid::random(), PageDialogKind::alert, "a", "", "", answers.to("a"));
        queue.enqueue(Uuid::random(), PageDialogKind::confirm, "b", "", "", answers.to("b"));
    }
    // Guards the indexing below. Neither tab was ever active, so requests that were never shown
    // are cancelled as well.
    ASSERT_EQ(answers.received.size(), 2u);
    EXPECT_EQ(answers.received[0].second, PageDialogAnswer::unansweredByTheUser());
    EXPECT_EQ(answers.received[1].second, PageDialogAnswer::unansweredByTheUser());
}

TEST(PageDialogQueue, AResolverMayAskAgain)
{
    PageDialogQueue queue;
    Uuid tab = Uuid::random();
    queue.setActiveTab(tab);
    int answered = 0;
    std::optional<Uuid> followUp;
    // The resolver calls back into the queue while answer is still running. The queue must be in a
    // consistent state before it hands the answer over, since its list of requests grows during
    // that call.
    auto first = queue.enqueue(tab, PageDialogKind::alert, "one", "", "example.org", [&](const PageDialogAnswer&) {
        ++answered;
        // The page asks again while its answer is handed over, and a stray second answer arrives.
        followUp = queue.enqueue(tab, PageDialogKind::alert, "two", "", "example.org", [&](const PageDialogAnswer&) { ++answered; });
    });
    EXPECT_TRUE(queue.answer(first, PageDialogAnswer::ok()));
    // Were the first request still queued, its resolver would run again, raise the count and
    // replace followUp with a third request.
    EXPECT_FALSE(queue.answer(first, PageDialogAnswer::ok()));
    ASSERT_TRUE(followUp.has_value());
    ASSERT_TRUE(queue.shown.get().has_value());
    EXPECT_EQ(queue.shown->value().id, *followUp);
    EXPECT_TRUE(queue.answer(*followUp, PageDialogAnswer::ok()));
    // One call for each of the two requests.
    EXPECT_EQ(answered, 2);
}

TEST(PageDialogQueue, ARequestThatCannotGetAnIdIsAnsweredAsCancelledAtOnce)
{
    Answers answers;
    PageDialogQueue queue;
    Uuid tab = Uuid::random();
    queue.setActiveTab(tab);
    {
        // In force only inside this block. The tab's own id is drawn before it, so only the
        // request's id is affected.
        Uuid::SimulatedRandomFailure failure;
        EXPECT_EQ(queue.enqueue(tab, PageDialogKind::confirm, "Sure?", "", "example.org", answers.to("page")),
                  Uuid::nil());
    }
    ASSERT_EQ(answers.received.size(), 1u);
    EXPECT_EQ(answers.received[0].first, "page");
    EXPECT_EQ(answers.received[0].second, PageDialogAnswer::unansweredByTheUser());
    EXPECT_EQ(queue.waitingCount(), 0u);
    EXPECT_FALSE(queue.shown.get());
    // The nil id returned above is no handle: answering it is refused, and the page does not get a
    // second answer.
    EXPECT_FALSE(queue.answer(Uuid::nil(), PageDialogAnswer::ok()));
    EXPECT_EQ(answers.received.size(), 1u);
}

} // namespace
} // namespace sorvanite
