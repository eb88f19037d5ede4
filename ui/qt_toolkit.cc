#include "ui/qt_toolkit.h"

#include <dirent.h>

#include <memory>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "core/text.h"
#include "window/file_filter.h"

namespace sylvadex {
namespace {

constexpr const char* kCaption = "Sylvadex";

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "*.gif;*.jpeg" as "*.gif *.jpeg".
std::string QtPatterns(std::string_view patterns) {
  std::string result;
  const int count = FieldCount(patterns, ';');
  for (int i = 1; i <= count; ++i) {
    std::string pattern = GetField(patterns, i, ';');
    if (pattern == "*.*") pattern = "*";
    if (!result.empty()) result += ' ';
    result += pattern;
  }
  return result;
}

// The one entry of `folder` (bytes; empty for the current folder) that
// the toolkit shows as `shown`, or `fallback` when there is not exactly one.
std::string EntryShownAs(const std::string& folder, const QString& shown,
                         const std::string& fallback) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                                ::closedir);
  if (!dir) return fallback;
  std::string found;
  int matches = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (QFile::decodeName(entry->d_name) == shown) {
      found = entry->d_name;
      ++matches;
    }
  }
  return matches == 1 ? found : fallback;
}

}  // namespace

std::string NativeFileName(const QString& name) {
  std::string bytes;
  const QStringList parts = name.split(QLatin1Char('/'));
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (i > 0) bytes += '/';
    const QString& part = parts[i];
    const std::string encoded = QFile::encodeName(part).toStdString();
    bytes +=
        part.contains(QChar::ReplacementCharacter) ? EntryShownAs(bytes, part, encoded) : encoded;
  }
  return bytes;
}

std::vector<std::string> QtNameFilters(std::string_view filter) {
  std::vector<std::string> filters;
  for (const FileType& type : ParseFileFilter(filter)) {
    std::string description = type.description;
    if (description.back() == ')') {
      const std::size_t open = description.rfind('(');
      if (open != std::string::npos) description.erase(open);
    }
    if (!description.empty() && description.back() != ' ') description += ' ';
    filters.push_back(description + "(" + QtPatterns(type.patterns) + ")");
  }
  return filters;
}

void QtMessageBoxes::Show(const std::string& text) {
  // Carriage returns alone do not break a line in a Qt label.
  QString shown = ToQString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));

  QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kCaption), shown, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);  // paths may hold "<" and "&"
  box.exec();
}

bool QtMessageBoxes::Ask(const std::string& question) {
  QString shown = ToQString(question);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(kCaption), shown,
                  QMessageBox::Yes | QMessageBox::No);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

bool QtMessageBoxes::AskPassword(const std::string& prompt, std::string* password) {
  QInputDialog dialog;
  dialog.setWindowTitle(QString::fromLatin1(kCaption));
  dialog.setLabelText(ToQString(prompt));
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  if (dialog.exec() != QDialog::Accepted) return false;
  *password = dialog.textValue().toStdString();
  return true;
}

std::string QtFileDialogs::OpenFile(const OpenFileRequest& request) {
  QFileDialog dialog(nullptr, ToQString(request.title));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);

  QStringList name_filters;
  for (const std::string& name_filter : QtNameFilters(request.filter)) {
    name_filters.push_back(ToQString(name_filter));
  }
  dialog.setNameFilters(name_filters);
  if (request.filter_index >= 1 && request.filter_index <= name_filters.size()) {
    dialog.selectNameFilter(name_filters[request.filter_index - 1]);
  }

  std::string_view extension = request.default_extension;
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  dialog.setDefaultSuffix(ToQString(extension));

  if (!request.initial_name.empty()) {
    const QFileInfo initial(QFile::decodeName(request.initial_name.c_str()));
    dialog.setDirectory(initial.absolutePath());
    dialog.selectFile(initial.fileName());
  }

  if (dialog.exec() == QDialog::Accepted) {
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty()) return NativeFileName(chosen.first());
  }
  return request.initial_name;
}

std::string QtFileDialogs::ChooseFolder(const std::string& title, const std::string& start) {
  const QString chosen = QFileDialog::getExistingDirectory(
      nullptr, ToQString(title), QFile::decodeName(start.c_str()), QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return start;
  return NativeFileName(chosen);
}

void QtBeeper::Beep() { QApplication::beep(); }

Status QtLauncher::Launch(const std::string& program, const std::string& argument) {
  QProcess process;
  process.setProgram(ToQString(program));
  process.setArguments({ToQString(argument)});
  if (process.startDetached()) return Status::Ok();
  return Status::Failure("Could not start '" + program +
                         "': " + process.errorString().toStdString() + ".");
}

}  // namespace sylvadex
