#include "ui/window_thread.h"

#include <exception>
#include <thread>

namespace sylvadex {

Status RunOffWindowThread(const std::function<Status()>& work, QEventLoop::ProcessEventsFlags flags,
                          const std::string& failure_prefix) {
  Status result = Status::Ok();
  QEventLoop waiting;
  std::thread worker([&] {
    try {
      result = work();
    } catch (const std::exception& error) {
      result = Status::Failure(failure_prefix + error.what() + ".");
    }
    // Queued: delivered once the loop below runs, however quickly the work ended.
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  waiting.exec(flags);
  worker.join();
  return result;
}

}  // namespace sylvadex
