#include "ui/status_window.h"

#include <string>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "ui/window_geometry.h"

namespace sylvadex {
namespace {

// The window, and its parts in twips from its top left corner.
constexpr TwipsRect kStatusPlace{4095, 3720, 3915, 1035};
constexpr TwipsRect kMessagePlace{0, 0, 3915, 615};
constexpr TwipsRect kCountPlace{90, 600, 2745, 390};
constexpr TwipsRect kCancelPlace{2895, 622, 900, 345};
constexpr int kTicksPerSecond = 10;

// Raises `total` to `value`; counts reported from several threads never
// go back.
void RaiseTo(std::atomic<std::size_t>& total, std::size_t value) {
  std::size_t seen = total.load(std::memory_order_relaxed);
  while (seen < value && !total.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

StatusWindow::StatusWindow()
    : QFrame(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("frmStatus"));
  setWindowTitle(QStringLiteral("Sylvadex"));
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  // While the build runs, the rest of the program takes no input.
  setWindowModality(Qt::ApplicationModal);

  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  colours.setColor(QPalette::WindowText, Qt::black);
  colours.setColor(QPalette::Button, QColor(0xC0, 0xC0, 0xC0));
  setPalette(colours);
  setAutoFillBackground(true);

  const TwipsScale scale;
  message_ = new QLabel(QStringLiteral("Building Web Page..."), this);
  message_->setObjectName(QStringLiteral("lblStatus"));
  QFont font(QStringLiteral("Times New Roman"));
  font.setPointSizeF(20.25);
  font.setBold(true);
  message_->setFont(font);
  message_->setAlignment(Qt::AlignCenter);
  message_->setAttribute(Qt::WA_TranslucentBackground);
  message_->setGeometry(scale.Rect(kMessagePlace));

  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("lblCount"));
  count_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  count_->setWordWrap(true);  // large counts take a second line
  QFont count_font = count_->font();
  count_font.setPointSizeF(8.25);
  count_->setFont(count_font);
  count_->setGeometry(scale.Rect(kCountPlace));

  cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_button_->setObjectName(QStringLiteral("cmdCancel"));
  cancel_button_->setAutoDefault(false);
  cancel_button_->setGeometry(scale.Rect(kCancelPlace));
  connect(cancel_button_, &QPushButton::clicked, this, [this] {
    cancel_ = true;
    cancel_button_->setEnabled(false);
    count_->setText(QStringLiteral("Cancelling..."));
  });

  const QRect place = scale.Rect(kStatusPlace);
  setFixedSize(place.size());
  move(place.topLeft());

  ticker_.setInterval(1000 / kTicksPerSecond);
  connect(&ticker_, &QTimer::timeout, this, &StatusWindow::ShowCount);
}

void StatusWindow::Start(bool thumbnails, bool check_links) {
  thumbnails_ = thumbnails;
  cancel_ = false;
  folders_ = 0;
  thumbnail_count_ = 0;
  checking_links_ = check_links;
  links_done_ = 0;
  links_total_ = 0;
  cancel_button_->setEnabled(true);
  ShowCount();
  ticker_.start();
}

void StatusWindow::Stop() { ticker_.stop(); }

void StatusWindow::Report(const WalkCounts& counts) {
  RaiseTo(folders_, counts.folders);
  RaiseTo(thumbnail_count_, counts.thumbnails);
}

void StatusWindow::ReportLinks(std::size_t done, std::size_t total) {
  links_total_ = total;
  RaiseTo(links_done_, done);
}

void StatusWindow::LinksChecked() { checking_links_ = false; }

void StatusWindow::ShowCount() {
  if (cancel_) return;  // "Cancelling..." stays until the build ends
  if (checking_links_) {
    // Before the first count the links are still being gathered, or all
    // came from the cache.
    const std::size_t total = links_total_;
    count_->setText(QString::fromStdString(total == 0
                                               ? std::string("Checking links...")
                                               : "Checking links: " + std::to_string(links_done_) +
                                                     " of " + std::to_string(total)));
    return;
  }
  std::string text = Counted(folders_, "folder", "folders");
  if (thumbnails_) text += ", " + Counted(thumbnail_count_, "thumbnail", "thumbnails");
  count_->setText(QString::fromStdString(text));
}

}  // namespace sylvadex
