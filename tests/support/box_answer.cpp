/*
 * A timer ticking every 5 ms looks for a visible modal message box, copies what it shows into the
 * public fields, and only then sends the key. The timer stops at the first box, so one object
 * answers one box.
 */
#include "tests/support/box_answer.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace ui_test {

BoxAnswer::BoxAnswer(Qt::Key key) : key_(key) {
  connect(&timer_, &QTimer::timeout, this, &BoxAnswer::Look);
  timer_.start(5);
}

void BoxAnswer::Look() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible()) return;
  timer_.stop();
  seen = true;
  caption = box->windowTitle();
  text = box->text();
  icon = box->icon();
  buttons = box->standardButtons();
  ok_is_default = box->defaultButton() == box->button(QMessageBox::Ok);
  ok_is_escape = box->escapeButton() == box->button(QMessageBox::Ok);
  // Horizontal and vertical offsets added up: 3 pixels right and 2 down gives 5.
  off_centre = (box->frameGeometry().center() - box->screen()->availableGeometry().center())
                   .manhattanLength();
  QTest::keyClick(box, key_);
  closed_by_key = !box->isVisible();
  if (!closed_by_key) box->done(0);
}

}  // namespace ui_test
