/*
 * Checks when observers of a value are told of a change, how long an observation lasts, and what
 * happens when observers change the subscriptions or the value in the middle of a notification.
 */
#include "base/Observable.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace sorvanite;

TEST(ObservableTest, NotifiesOnlyOfChangedValuesUnlessToldToAlways)
{
    Observable<std::string> changed{"a"};
    Observable<std::string> always{"a", NotifyPolicy::Always};
    std::vector<std::string> heardChanged, heardAlways;
    // The tokens must be kept: dropping one would end its observation at once.
    auto t1 = changed.observe([&](const std::string& v) { heardChanged.push_back(v); });
    auto t2 = always.observe([&](const std::string& v) { heardAlways.push_back(v); });
    // Both start at "a", so the first set and the second "b" change nothing and are heard just
    // under the Always policy.
    for (auto* value : {"a", "b", "b", "c"}) {
        changed.set(value);
        always.set(value);
    }
    EXPECT_EQ(heardChanged, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(heardAlways, (std::vector<std::string>{"a", "b", "b", "c"}));
    EXPECT_EQ(changed.get(), "c");
}

TEST(ObservableTest, TokenEndsTheObservationAndMayOutliveTheValue)
{
    ObservationToken survivor;
    int calls = 0;
    {
        Observable<int> value{0};
        {
            auto token = value.observe([&](int) { ++calls; });
            value.set(1);
        }
        // The token went with its block, so this value is not heard and the count stays at 1.
        value.set(2);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(value.observerCount(), 0u);
        survivor = value.observe([&](int) { ++calls; });
    }
    survivor.cancel(); // the value is gone: nothing happens
    EXPECT_EQ(calls, 1);
}

TEST(ObservableTest, ObserversMayUnsubscribeAndReassignDuringANotification)
{
    Observable<int> value{0};
    std::vector<int> heard;
    ObservationToken first;
    // The callback cancels through the variable, which is therefore declared first and captured by
    // reference.
    first = value.observe([&](int v) {
        heard.push_back(v);
        first.cancel();
        if (v < 5)
            value.set(v + 10);
    });
    // Negated values show which observer heard what.
    auto second = value.observe([&](int v) { heard.push_back(-v); });
    value.set(1);
    // The first observer heard 1, left, and set 11; the second heard 11 (nested) and then 1.
    EXPECT_EQ(heard, (std::vector<int>{1, -11, -1}));
}
