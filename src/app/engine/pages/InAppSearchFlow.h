#pragma once

#include "base/MainExecutor.h"
#include "engine/pages/InAppSearchRequest.h"
#include "engine/pages/InternalPage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace sorvanite {

class SpywareIoCEngine;

// Runs in-app searches off the main thread and hands each finished results page back on it.
//
// A search is tagged with the navigation generation its tab had when the placeholder was loaded.
// Before it starts and again when it is done, the flow asks the tab's current generation on the
// main thread: a tab that is gone gets nothing (and a search whose tab went before it started is
// never sent), and a tab whose generation has moved on (it loaded something else, or a newer
// search) does not get the late page: it is dropped. Searches are never cancelled; each keeps its
// own thread until its request ends, and destroying the flow waits for the ones still running.
class InAppSearchFlow {
public:
    // Called on the main thread: the tab's navigation generation now, or none when the tab or its
    // owner is gone. It should hold them weakly.
    using CurrentGeneration = std::function<std::optional<std::uint64_t>()>;
    // Called on the main thread with the results page, only while the generation is unchanged.
    using Delivery = std::move_only_function<void(InternalPage resultsPage)>;

    // Neither may be null; the spyware engine screens the results of every search.
    InAppSearchFlow(std::shared_ptr<MainExecutor> mainExecutor, std::shared_ptr<const SpywareIoCEngine> spywareEngine);
    ~InAppSearchFlow();
    InAppSearchFlow(const InAppSearchFlow&) = delete;
    InAppSearchFlow& operator=(const InAppSearchFlow&) = delete;

    // Returns at once; the work starts in a task on the main executor. Any thread.
    void start(InAppSearchRequest request, std::uint64_t generation, CurrentGeneration currentGeneration,
               Delivery deliver);

private:
    struct Search {
        std::atomic<bool> finished = false;
        std::jthread thread;
    };
    struct Shared;

    static void launch(Shared& shared, InAppSearchRequest request, std::uint64_t generation,
                       CurrentGeneration currentGeneration, Delivery deliver);

    std::shared_ptr<Shared> m_shared;
};

} // namespace sorvanite
