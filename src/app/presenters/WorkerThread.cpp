#include "presenters/WorkerThread.h"

#include <system_error>
#include <thread>

namespace sorvanite {

bool startWorkerThread(std::weak_ptr<MainExecutor> executor, std::move_only_function<MainExecutor::Task()> work)
{
    try {
        std::thread([executor = std::move(executor), work = std::move(work)]() mutable {
            MainExecutor::Task task = work();
            if (auto target = executor.lock())
                target->post(std::move(task));
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

} // namespace sorvanite
