#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

namespace ui_test {

/// Reads the next modal message box as soon as it is up, then closes it with a key; a box that
/// the key does not close is closed anyway, so no test is left hanging.
class BoxAnswer : public QObject {
 public:
  explicit BoxAnswer(Qt::Key key);

  bool seen = false;
  bool closed_by_key = false;
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  bool ok_is_default = false;
  bool ok_is_escape = false;
  int off_centre = -1;  // pixels between the box's centre and the screen's

 private:
  void Look();

  Qt::Key key_;
  QTimer timer_;
};

}  // namespace ui_test
