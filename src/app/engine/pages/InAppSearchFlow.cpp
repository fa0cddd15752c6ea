#include "engine/pages/InAppSearchFlow.h"

#include "engine/pages/InAppSearch.h"
#include "search/AnonymousSearchEngine.h"
#include "threat/SpywareIoCEngine.h"

namespace sorvanite {

// What the posted start tasks reach through a weak reference: once the flow is gone they do
// nothing. The search threads never hold it, so its last owner is always the flow itself.
struct InAppSearchFlow::Shared {
    std::shared_ptr<MainExecutor> mainExecutor;
    std::shared_ptr<const SpywareIoCEngine> spywareEngine;
    std::mutex searchesLock;
    std::list<Search> searches;
};

InAppSearchFlow::InAppSearchFlow(std::shared_ptr<MainExecutor> mainExecutor,
                                 std::shared_ptr<const SpywareIoCEngine> spywareEngine)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->mainExecutor = std::move(mainExecutor);
    m_shared->spywareEngine = std::move(spywareEngine);
}

InAppSearchFlow::~InAppSearchFlow()
{
    // The search threads are joined when the list goes; their results may still reach the main
    // executor, which they hold themselves.
    std::list<Search> searches;
    {
        std::lock_guard lock(m_shared->searchesLock);
        searches.swap(m_shared->searches);
    }
}

void InAppSearchFlow::start(InAppSearchRequest request, std::uint64_t generation,
                            CurrentGeneration currentGeneration, Delivery deliver)
{
    std::weak_ptr<Shared> weakShared = m_shared;
    m_shared->mainExecutor->post([weakShared, request = std::move(request), generation,
                                  currentGeneration = std::move(currentGeneration),
                                  deliver = std::move(deliver)]() mutable {
        auto shared = weakShared.lock();
        if (!shared)
            return;
        // A tab that is gone, or that moved on before the search even began, gets no search.
        if (currentGeneration() != generation)
            return;
        launch(*shared, std::move(request), generation, std::move(currentGeneration), std::move(deliver));
    });
}

void InAppSearchFlow::launch(Shared& shared, InAppSearchRequest request, std::uint64_t generation,
                             CurrentGeneration currentGeneration, Delivery deliver)
{
    std::lock_guard lock(shared.searchesLock);
    // A finished search's thread takes no lock any more, so joining it here is quick.
    shared.searches.remove_if([](const Search& search) { return search.finished.load(std::memory_order_acquire); });
    Search& search = shared.searches.emplace_back();
    try {
        search.thread = std::jthread([&search, mainExecutor = shared.mainExecutor, spywareEngine = shared.spywareEngine,
                                      request = std::move(request), generation,
                                      currentGeneration = std::move(currentGeneration),
                                      deliver = std::move(deliver)]() mutable {
            auto page = AnonymousSearchEngine::performAnonymousSearch(request.query, request.options, *spywareEngine);
            auto results = InAppSearch::resultsPage(page, request);
            mainExecutor->post([results = std::move(results), generation,
                                currentGeneration = std::move(currentGeneration),
                                deliver = std::move(deliver)]() mutable {
                // A late page never replaces what the tab moved on to.
                if (currentGeneration() == generation)
                    deliver(std::move(results));
            });
            search.finished.store(true, std::memory_order_release);
        });
    } catch (...) {
        shared.searches.pop_back(); // no thread could be started
        throw;
    }
}

} // namespace sorvanite
