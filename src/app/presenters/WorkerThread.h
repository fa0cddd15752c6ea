#pragma once

#include "base/MainExecutor.h"

#include <functional>
#include <memory>

namespace sorvanite {

// Runs `work` on a thread of its own and posts the task it returns to `executor`, when the
// executor still exists then. The worker holds the executor weakly: it belongs to the engine, which
// a screen's worker must not keep alive. False when no thread could be started.
bool startWorkerThread(std::weak_ptr<MainExecutor> executor, std::move_only_function<MainExecutor::Task()> work);

} // namespace sorvanite
