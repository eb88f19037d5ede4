#include "ui/main_window.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

#include <QAction>
#include <QByteArray>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include "ui/field_text.h"
#include "ui/window_geometry.h"
#include "ui/window_thread.h"
#include "window/controls.h"

namespace sylvadex {
namespace {

const QColor kBackground(0xC0, 0xC0, 0xC0);
const QColor kRuleColour(0x80, 0x80, 0x80);

// Asks for the window font by its name; where it is missing, a sans-serif
// font of similar width stands in for it before the toolkit's own fallback.
QFont WindowFont() {
  static const bool substituted = [] {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                QStringLiteral("Liberation Sans")});
    return true;
  }();
  (void)substituted;
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSizeF(8.25);
  font.setBold(true);
  return font;
}

}  // namespace

MainWindow::MainWindow(WindowServices services)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      commands_(std::move(services), *this) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QString::fromLatin1(kMainCaption));
  setFont(WindowFont());

  QPalette colours = palette();
  colours.setColor(QPalette::Window, kBackground);
  colours.setColor(QPalette::Button, kBackground);
  setPalette(colours);
  setAutoFillBackground(true);

  setFixedSize(TwipsScale(screen()).Size(kMainClientWidth, kMainClientHeight));
  CreateControls();
  commands_.FillInitialFields();
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateControls() {
  const TwipsScale scale(screen());
  std::map<Control, QWidget*> made;
  for (const ControlEntry& entry : MainControls()) {
    QWidget* control = nullptr;
    const QString caption = QString::fromLatin1(entry.caption);
    switch (entry.kind) {
      case ControlKind::kTextField:
      case ControlKind::kPasswordField: {
        auto* field = new QLineEdit(this);
        field->setText(QString::fromLatin1(entry.initial_text));
        if (entry.kind == ControlKind::kPasswordField) {
          field->setEchoMode(QLineEdit::Password);
          field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
        }
        fields_[entry.id] = field;
        control = field;
        break;
      }
      case ControlKind::kCheckBox: {
        auto* check = new QCheckBox(caption, this);
        check->setChecked(entry.checked);
        checks_[entry.id] = check;
        control = check;
        break;
      }
      case ControlKind::kButton: {
        auto* command = new QPushButton(caption, this);
        command->setAutoDefault(false);
        if (entry.browse_index >= 0) {
          const int index = entry.browse_index;
          command->setProperty("index", index);
          connect(command, &QPushButton::clicked, this, [this, index] { Browse(index); });
        }
        control = command;
        break;
      }
      case ControlKind::kLabel:
      case ControlKind::kLeftLabel: {
        auto* label = new QLabel(caption, this);
        label->setAlignment((entry.kind == ControlKind::kLabel ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignVCenter);
        control = label;
        break;
      }
    }
    control->setObjectName(QString::fromLatin1(entry.name));
    control->setGeometry(scale.Rect(entry.place));
    made[entry.id] = control;
  }
  txt_start_path_ = Field(Control::kStartPath);

  const std::span<const Control> keyboard_order = MainTabOrder();
  for (std::size_t i = 1; i < keyboard_order.size(); ++i) {
    setTabOrder(made[keyboard_order[i - 1]], made[keyboard_order[i]]);
  }
  Field(Control::kTitle)->setFocus();

  const auto on_click = [&](Control id, auto action) {
    connect(static_cast<QPushButton*>(made[id]), &QPushButton::clicked, this, action);
  };
  on_click(Control::kGo, [this] { Build(); });
  on_click(Control::kReset, [this] { Reset(); });
  on_click(Control::kExit, [this] { Exit(); });
  on_click(Control::kViewPage, [this] { View(); });
  on_click(Control::kPut, [this] { Put(); });
  connect(Field(Control::kOutFilename), &QLineEdit::textChanged, this,
          [this] { commands_.UpdateRemoteName(); });

  // A file or folder dragged from a file manager onto a path field fills it;
  // a folder dropped anywhere else on the window is the tree to convert.
  setAcceptDrops(true);
  for (const Control id : {Control::kBackgroundPic, Control::kBackgroundSound, Control::kStartPath,
                           Control::kOutFilename, Control::kBrowserPath}) {
    Field(id)->installEventFilter(this);
  }
  txt_start_path_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(txt_start_path_, &QLineEdit::customContextMenuRequested, this,
          [this](const QPoint& where) {
            const std::unique_ptr<QMenu> menu = StartPathMenu();
            menu->exec(txt_start_path_->mapToGlobal(where));
          });
}

QLineEdit* MainWindow::Field(Control id) const {
  const auto found = fields_.find(id);
  return found == fields_.end() ? nullptr : found->second;
}

QCheckBox* MainWindow::Check(Control id) const {
  const auto found = checks_.find(id);
  return found == checks_.end() ? nullptr : found->second;
}

std::string MainWindow::FieldValue(Control field) const {
  const ControlEntry* entry = FindControl(field);
  QLineEdit* control = Field(field);
  if (entry == nullptr || control == nullptr) return "";
  return FieldBytes(control, entry->field);
}

void MainWindow::SetFieldValue(Control field, std::string_view bytes) {
  if (QLineEdit* control = Field(field)) SetFieldBytes(control, bytes);
}

bool MainWindow::Checked(Control box) const {
  const QCheckBox* check = Check(box);
  return check != nullptr && check->isChecked();
}

void MainWindow::SetChecked(Control box, bool checked) {
  if (QCheckBox* check = Check(box)) check->setChecked(checked);
}

std::unique_ptr<QMenu> MainWindow::StartPathMenu() {
  std::unique_ptr<QMenu> menu(txt_start_path_->createStandardContextMenu());
  menu->addSeparator();
  QAction* choose = menu->addAction(QString::fromLatin1(kChooseFolderAction));
  connect(choose, &QAction::triggered, this, &MainWindow::ChooseStartFolder);
  return menu;
}

std::string MainWindow::DroppedPath(const QMimeData* mime) const {
  if (mime == nullptr || !mime->hasUrls()) return "";
  const QList<QUrl> urls = mime->urls();
  if (urls.isEmpty()) return "";
  const QUrl& url = urls.first();
  if (!url.isLocalFile()) return "";
  const QString host = url.host();
  if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0) {
    return "";
  }
  // The percent-encoded path holds the name's bytes as the file manager sent
  // them, so a name that is not UTF-8 keeps its bytes; toLocalFile() would
  // have turned them into U+FFFD.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  return bytes.toStdString();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const std::string path = DroppedPath(event->mimeData());
  if (!path.empty() && commands_.IsFolder(path)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::string path = DroppedPath(event->mimeData());
  if (path.empty() || !commands_.IsFolder(path)) {
    event->ignore();
    return;
  }
  SetFieldBytes(txt_start_path_, path);
  event->acceptProposedAction();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (field == nullptr) return QWidget::eventFilter(watched, event);
  // On the number: Qt has well over a hundred kinds of event, adds more in
  // its releases, and all but these take the default.
  switch (static_cast<int>(event->type())) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (DroppedPath(drag->mimeData()).empty()) break;  // the field's own text drop
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const std::string path = DroppedPath(drop->mimeData());
      if (path.empty()) break;
      SetFieldBytes(field, path);
      drop->acceptProposedAction();
      return true;
    }
    case QEvent::MouseButtonDblClick:
      if (field != txt_start_path_) break;
      ChooseStartFolder();
      return true;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::CenterMain() {
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    move(CenterFormPosition(primary->geometry(), frameGeometry().size()));
  }
}

void MainWindow::Settle() { QCoreApplication::processEvents(); }

void MainWindow::SetBusy(bool busy) {
  if (busy) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

BuildProgressState& MainWindow::OpenBuildProgress(bool thumbnails, bool check_links) {
  status_window_.Start(thumbnails, check_links);
  hide();
  status_window_.show();
  QCoreApplication::processEvents();
  return status_window_.state();
}

void MainWindow::CloseBuildProgress() {
  status_window_.Stop();
  status_window_.hide();
}

Status MainWindow::RunOffWindowThread(const std::function<Status()>& work,
                                      const std::string& failure_prefix) {
  return sylvadex::RunOffWindowThread(work, QEventLoop::AllEvents, failure_prefix);
}

void MainWindow::Ended(int status) {
  status_window_.hide();
  hide();
  // Before the event loop runs (switches at start-up), the caller reads
  // exit_status() instead.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(status);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The close box ends the program without saving the settings.
  commands_.Close();
  event->accept();
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  const TwipsScale scale(screen());
  QPainter painter(this);
  for (const Rule& rule : kRules) {
    const int top = scale.Y(rule.top);
    const int bottom = std::max(scale.Y(rule.bottom) + 1, top + kRuleWidthPixels);
    painter.fillRect(0, top, width(), bottom - top, kRuleColour);
  }
}

}  // namespace sylvadex
