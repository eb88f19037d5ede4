#pragma once

#include <atomic>
#include <cstddef>

#include <QFrame>
#include <QTimer>

#include "walk/walker.h"
#include "window/progress_text.h"

class QLabel;
class QPushButton;

namespace sylvadex {

// frmStatus: the small window shown while Build walks the tree, with a
// running count of what the build has done and a Cancel button. It has a
// fixed single border, no caption and no control box, and always sits at
// the same place on the screen. Nothing in it waits for a person, so an
// unattended build runs through it as any other.
class StatusWindow final : public QFrame {
 public:
  StatusWindow();

  // Readies the window for a build: clears the count and any earlier
  // cancel, and keeps the count label up to date until Stop. With
  // `thumbnails` (the table layout) the count names the thumbnails made too.
  // With `check_links` the build checks the shortcuts' links first, and the
  // label tells how far that is ("Checking links: 12 of 40") until
  // LinksChecked.
  void Start(bool thumbnails, bool check_links = false);
  void Stop();

  // The counts so far. Called from the build's threads; the window thread
  // picks them up a few times a second.
  void Report(const WalkCounts& counts) { state_.Walked(counts); }
  // The link check's progress: `done` of `total` addresses settled. Called
  // from the check's thread.
  void ReportLinks(std::size_t done, std::size_t total) { state_.CheckingLinks(done, total); }
  // The link check is over; the label goes back to the walk's counts.
  void LinksChecked() { state_.LinksChecked(); }

  // Set by Cancel until the next Start; the build stops once it sees it.
  const std::atomic<bool>& cancel_requested() const { return state_.cancel_requested(); }

  // What the build reports to, and what the label shows.
  BuildProgressState& state() { return state_; }

 private:
  void ShowCount();

  QLabel* message_ = nullptr;
  QLabel* count_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QTimer ticker_;
  BuildProgressState state_;
};

}  // namespace sylvadex
