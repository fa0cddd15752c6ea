/*
 * Pins down three helpers: a box that keeps its latest value, a box that gathers bytes, and the
 * sorting of connection errors into waiting or failed. Each test works on its own locals, so they
 * share no state and can run in any order. The error test runs one table through classify and then
 * repeats a few cases with Asio's own constants.
 */
#include "tls/ConnectionErrorMapping.h"
#include "tls/DataAccumulatorBox.h"
#include "tls/ResultBox.h"
#include "tls/AsioConfig.h"

#include <asio/ssl.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace sorvanite {
namespace {

TEST(ResultBox, HoldsTheLastStoredValue)
{
    // A box that was never filled answers with an empty optional, so a caller can tell "nothing
    // stored" from a stored empty string.
    ResultBox<std::string> box;
    EXPECT_FALSE(box.value().has_value());
    box.store("first");
    box.store("second");
    EXPECT_EQ(box.value(), "second");
}

TEST(DataAccumulatorBox, AppendsAndCopies)
{
    DataAccumulatorBox box;
    // The result holds everything appended so far, not just the new piece: {1, 2} followed by {3}
    // gives {1, 2, 3}.
    EXPECT_EQ(box.appendAndCopy(Bytes{1, 2}), (Bytes{1, 2}));
    EXPECT_EQ(box.appendAndCopy(Bytes{3}), (Bytes{1, 2, 3}));
}

// The mapping of connection errors to the two states the probes report.
TEST(ConnectionErrorMapping, WaitingAndFailed)
{
    using ConnectionErrorMapping::ConnectionState;
    auto posix = [](int value) { return std::error_code(value, std::system_category()); };
    struct Case {
        std::error_code error;
        ConnectionState state;
    };
    // The number alone can't decide the state, the category counts too: on common POSIX systems
    // host_not_found and EPERM both have the value 1, yet the first must be waiting and the second
    // failed.
    std::vector<Case> cases{
        {posix(ECONNREFUSED), ConnectionState::waiting},
        {posix(ENETUNREACH), ConnectionState::waiting},
        {posix(EHOSTUNREACH), ConnectionState::waiting},
        {posix(ENETDOWN), ConnectionState::waiting},
        {posix(EHOSTDOWN), ConnectionState::waiting},
        {posix(ETIMEDOUT), ConnectionState::waiting},
        {posix(EADDRNOTAVAIL), ConnectionState::waiting},
        {asio::error::host_not_found, ConnectionState::waiting},
        {asio::error::host_not_found_try_again, ConnectionState::waiting},
        {asio::error::no_data, ConnectionState::waiting},
        {posix(EACCES), ConnectionState::failed},
        {posix(EPERM), ConnectionState::failed},
        {posix(EAFNOSUPPORT), ConnectionState::failed},
        {posix(EINVAL), ConnectionState::failed},
        {posix(ECONNRESET), ConnectionState::failed},
        {posix(ECONNABORTED), ConnectionState::failed},
        {posix(EPIPE), ConnectionState::failed},
        {asio::error::no_recovery, ConnectionState::failed},
        {asio::error::service_not_found, ConnectionState::failed},
        {asio::error::eof, ConnectionState::failed},
        {std::error_code(1, asio::error::get_ssl_category()), ConnectionState::failed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionErrorMapping::classify(c.error), c.state) << c.error.message();
    // The same errors as Asio's own operations report them.
    EXPECT_EQ(ConnectionErrorMapping::classify(asio::error::connection_refused), ConnectionState::waiting);
    EXPECT_EQ(ConnectionErrorMapping::classify(asio::error::network_unreachable), ConnectionState::waiting);
    EXPECT_EQ(ConnectionErrorMapping::classify(asio::error::timed_out), ConnectionState::waiting);
    EXPECT_EQ(ConnectionErrorMapping::classify(asio::error::connection_reset), ConnectionState::failed);
    EXPECT_EQ(ConnectionErrorMapping::classify(asio::error::access_denied), ConnectionState::failed);
    // The description is the plain system text, which the probes' outcomes can carry as their
    // error message.
    EXPECT_EQ(ConnectionErrorMapping::describe(posix(ECONNREFUSED)), "Connection refused");
}

} // namespace
} // namespace sorvanite
