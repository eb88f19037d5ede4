#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <QEventLoop>
#include <QLineEdit>
#include <QString>

#include "pagegen/status.h"

namespace sylvadex {

// Field text in and out of the toolkit, as UTF-8.
inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string TextOf(const QLineEdit* field) { return field->text().toStdString(); }

// Runs `work` on a thread of its own while the calling window thread keeps
// the windows painting in an event loop (with `flags`), and returns what
// `work` returned. An exception thrown by `work` becomes a failure whose
// message is `failure_prefix`, the exception's text and ".".
Status RunOffWindowThread(const std::function<Status()>& work, QEventLoop::ProcessEventsFlags flags,
                          const std::string& failure_prefix);

}  // namespace sylvadex
