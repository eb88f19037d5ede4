#pragma once

#include <functional>
#include <string>

#include <QEventLoop>

#include "core/status.h"

namespace sylvadex {

// Runs `work` on a thread of its own while the calling window thread keeps
// the windows painting in an event loop (with `flags`), and returns what
// `work` returned. An exception thrown by `work` becomes a failure whose
// message is `failure_prefix`, the exception's text and ".".
Status RunOffWindowThread(const std::function<Status()>& work, QEventLoop::ProcessEventsFlags flags,
                          const std::string& failure_prefix);

}  // namespace sylvadex
