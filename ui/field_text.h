#pragma once

#include <string>
#include <string_view>

#include "window/controls.h"

class QLineEdit;

namespace sylvadex {

// Values in and out of the window's text fields, as bytes.
//
// The toolkit holds text, but a file name on Linux is bytes and need not be
// UTF-8, and the settings file keeps whatever bytes it was given. A field set
// from bytes that are not valid UTF-8 shows them with U+FFFD in place of the
// bad sequences and remembers the bytes themselves; for as long as the field
// shows that text, the remembered bytes are its value. So a name the user
// did not touch reaches the walker and the settings file exactly as it came,
// and only a field the user edited is taken from its new text.

// What a field holds, which decides how edited text becomes bytes: see
// FieldKind in window/controls.h (kFileName: QFile::encodeName).

// Puts `bytes` into `field`. The text is set only when it differs, so that
// writing back the value a field already holds is not a change of it; when
// only the bytes behind the same text change, the field still reports a
// change of its text to its listeners.
void SetFieldBytes(QLineEdit* field, std::string_view bytes);

// The field's value: the remembered bytes while the text is the one they
// were shown as, otherwise the text encoded for `kind`.
std::string FieldBytes(const QLineEdit* field, FieldKind kind = FieldKind::kText);

}  // namespace sylvadex
