#pragma once

#include "base/MainExecutor.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sorvanite {

// What a screen says when startWorkerThread could not start its work.
inline constexpr std::string_view noWorkerThreadText = "no worker thread could be started";

// Runs `work` on a thread of its own and posts the task it returns to `executor`, when the
// executor still exists then. Should `work` throw anyway (std::bad_alloc included), the task that
// `failed` makes from the exception's text is posted in its place, so the operation ends with its
// error and the process goes on. The worker holds the executor weakly: it belongs to the engine,
// which a screen's worker must not keep alive. False when no thread could be started.
bool startWorkerThread(std::weak_ptr<MainExecutor> executor, std::move_only_function<MainExecutor::Task()> work,
                       std::move_only_function<MainExecutor::Task(std::string description)> failed);

// The same for work that turns its failures into its own result: an exception that escapes it all
// the same ends the work without a result, never the process.
bool startWorkerThread(std::weak_ptr<MainExecutor> executor, std::move_only_function<MainExecutor::Task()> work);

} // namespace sorvanite
