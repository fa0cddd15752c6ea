#include "presenters/WorkerThread.h"

#include <openssl/crypto.h>

#include <system_error>
#include <thread>

namespace sorvanite {

bool startWorkerThread(std::weak_ptr<MainExecutor> executor, std::move_only_function<MainExecutor::Task()> work)
{
    try {
        std::thread([executor = std::move(executor), work = std::move(work)]() mutable {
            MainExecutor::Task task = work();
            // OpenSSL keeps per-thread state (the thread's random generators) that it frees only
            // when told or at thread exit. Free it before the result is handed on, so that nothing
            // of this thread's is left once its result has been seen, even if the process ends
            // before the detached thread does.
            OPENSSL_thread_stop();
            if (auto target = executor.lock())
                target->post(std::move(task));
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

} // namespace sorvanite
