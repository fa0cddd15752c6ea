#include "presenters/WorkerThread.h"

#include <openssl/crypto.h>

#include <exception>
#include <thread>

namespace sorvanite {
namespace {

// The text of the exception in flight.
std::string describeCurrentException()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unknown error";
    }
}

// The work's task, or the failure's task when the work throws; none when even that throws (the
// memory may still be short).
MainExecutor::Task runGuarded(std::move_only_function<MainExecutor::Task()>& work,
                              std::move_only_function<MainExecutor::Task(std::string)>& failed)
{
    try {
        return work();
    } catch (...) {
        try {
            return failed ? failed(describeCurrentException()) : MainExecutor::Task();
        } catch (...) {
            return {};
        }
    }
}

} // namespace

bool startWorkerThread(std::weak_ptr<MainExecutor> executor, std::move_only_function<MainExecutor::Task()> work,
                       std::move_only_function<MainExecutor::Task(std::string description)> failed)
{
    try {
        std::thread([executor = std::move(executor), work = std::move(work), failed = std::move(failed)]() mutable {
            MainExecutor::Task task = runGuarded(work, failed);
            // OpenSSL keeps per-thread state (the thread's random generators) that it frees only
            // when told or at thread exit. Free it before the result is handed on, so that nothing
            // of this thread's is left once its result has been seen, even if the process ends
            // before the detached thread does.
            OPENSSL_thread_stop();
            if (!task)
                return;
            if (auto target = executor.lock()) {
                try {
                    target->post(std::move(task));
                } catch (...) {
                    // Out of memory even for the queue's entry: the result is lost, the process
                    // is not.
                }
            }
        }).detach();
    } catch (const std::exception&) {
        // std::system_error when no thread can be started, std::bad_alloc for its state.
        return false;
    }
    return true;
}

bool startWorkerThread(std::weak_ptr<MainExecutor> executor, std::move_only_function<MainExecutor::Task()> work)
{
    return startWorkerThread(std::move(executor), std::move(work), {});
}

} // namespace sorvanite
