#include "ui/field_text.h"

#include <QByteArray>
#include <QFile>
#include <QLineEdit>
#include <QVariant>

namespace sylvadex {
namespace {

// Dynamic properties of a field set from bytes that are not UTF-8.
constexpr char kBytesProperty[] = "sylvadexBytes";  // the bytes
constexpr char kShownProperty[] = "sylvadexShown";  // the text they were shown as

}  // namespace

void SetFieldBytes(QLineEdit* field, std::string_view bytes) {
  const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
  const QString shown = QString::fromUtf8(raw);
  const std::string before = FieldBytes(field);
  // The properties come first: setting the text tells the listeners, and
  // they read the new value.
  if (shown.toUtf8() == raw) {
    field->setProperty(kBytesProperty, QVariant());
    field->setProperty(kShownProperty, QVariant());
  } else {
    field->setProperty(kBytesProperty, raw);
    field->setProperty(kShownProperty, shown);
  }
  if (field->text() != shown) {
    field->setText(shown);
  } else if (before != bytes) {
    emit field->textChanged(shown);
  }
}

std::string FieldBytes(const QLineEdit* field, FieldKind kind) {
  const QString text = field->text();
  const QVariant remembered = field->property(kBytesProperty);
  if (remembered.isValid() && field->property(kShownProperty).toString() == text) {
    return remembered.toByteArray().toStdString();
  }
  return (kind == FieldKind::kFileName ? QFile::encodeName(text) : text.toUtf8()).toStdString();
}

}  // namespace sylvadex
