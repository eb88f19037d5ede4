#pragma once

#include <QFrame>

class QLabel;

namespace sylvadex {

// frmStatus: the small window shown while Build walks the tree. It has a
// fixed single border, no caption and no control box, and always sits at
// the same place on the screen.
class StatusWindow final : public QFrame {
 public:
  StatusWindow();

 private:
  QLabel* message_ = nullptr;
};

}  // namespace sylvadex
