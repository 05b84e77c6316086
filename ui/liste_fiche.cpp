#include "ui/liste_fiche.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSessionManager>
#include <QWindow>

#include "scan/run/run_scan.h"
#include "scan/run/walk.h"
#include "scan/system/file_system.h"
#include "ui/application.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/window_design.h"

TForm1* Form1 = nullptr;

namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

ui::Input InputOf(const QEvent& event) {
  switch (event.type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return ui::Input::kDragAndDrop;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
      return ui::Input::kKey;
    default:
      return event.isInputEvent() ? ui::Input::kPointer : ui::Input::kNone;
  }
}

// The user's input, swallowed while a run answers the window system. Qt counts a close request
// as input too, so input cannot just be left queued: the close would wait for the run's end.
class InputSwallower : public QObject {
 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    return ui::RunControl::Drops(InputOf(*event));
  }
};

// Enter presses the focused button as Space does: Qt's button takes Enter only in a dialog, and
// the window is none. Made its button's default instead, it would be drawn otherwise.
class EnterClicks : public QObject {
 public:
  explicit EnterClicks(QPushButton* button) : QObject(button), button_(button) {}

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    button_->click();
    return true;
  }

 private:
  QPushButton* button_;
};

// Qt on Linux names a combo box after its choice, and tells what it is for by its label: a hidden
// one just before it, whose buddy it is, as in a dialog.
void AddHiddenLabel(QComboBox* control, const QString& text) {
  auto* label = new QLabel(text, control->parentWidget());
  label->hide();
  label->setBuddy(control);
  label->stackUnder(control);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(ui::SystemVolumeSource(), parent) {}

TForm1::TForm1(const ui::VolumeSource& source, QWidget* parent)
    : QWidget(parent), journal_path_(scan::DefaultJournalPath()) {
  setObjectName(FromUtf8(ui::kFormName));
  setWindowTitle(FromUtf8(ui::kFormCaption));
  // "MS Sans Serif" is not there: the system's sans-serif at the same 8 points.
  QFont font(QStringLiteral("Sans Serif"), ui::kFontPoints);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  scale_ = logicalDpiY() / ui::kDesignDpi;

  // In the order the platform's window creates them: later ones lie on top.
  for (size_t i = 0; i < labels_.size(); ++i) labels_[i] = CreateLabel(ui::kLabels[i]);
  Label1 = labels_[0];
  Label2 = labels_[1];
  Label3 = labels_[2];
  Label4 = labels_[3];
  Label5 = labels_[4];
  Label6 = labels_[5];
  Label7 = labels_[6];

  DriveComboBox1 = new ui::DriveComboBox(source, this);
  Place(DriveComboBox1, ui::kDriveComboBox1);
  // Named for screen readers, as the list below: it shows its choice, not what it is for.
  DriveComboBox1->setAccessibleName(FromUtf8(scan::Tr(ui::kDriveComboBox1Accessible)));
  AddHiddenLabel(DriveComboBox1, DriveComboBox1->accessibleName());

  Button1 = new QPushButton(FromUtf8(scan::Tr(ui::kButton1Caption)), this);
  Place(Button1, ui::kButton1);
  Button1->installEventFilter(new EnterClicks(Button1));

  DirectoryListBox1 = new ui::DirectoryListBox(this);
  Place(DirectoryListBox1, ui::kDirectoryListBox1);
  DirectoryListBox1->setAccessibleName(FromUtf8(scan::Tr(ui::kDirectoryListBox1Accessible)));
  DirectoryListBox1->SetVolumes(DriveComboBox1->VolumePaths());

  setTabOrder(DriveComboBox1, Button1);
  setTabOrder(Button1, DirectoryListBox1);
  DriveComboBox1->setFocus();

  // No exception may unwind through Qt's code, which is built without cleanups for it: a failure
  // of a handler is reported where Qt calls it, with the same report as the event loop's.
  connect(Button1, &QPushButton::clicked, this, [this] {
    if (!run_control_.MayStart(!Button1->isHidden())) return;
    try {
      Button1Click();
    } catch (const scan::RunInterrupted&) {
      // Stopped because the window was closed (a signal ends the program before this): it
      // closes below.
    } catch (...) {
      ui::ReportCurrentException();
    }
    if (run_control_.CloseAfterRun()) close();
  });
  connect(DriveComboBox1, &QComboBox::currentIndexChanged, this, [this] {
    try {
      DriveComboBox1Change();
    } catch (...) {
      ui::ReportCurrentException();
    }
  });
  // Volumes, unlike drives, can be left through the list: the selector follows it, as the
  // platform's linked selector does, so that the volume left can be chosen again.
  connect(DirectoryListBox1, &ui::DirectoryListBox::DirectoryChanged, this,
          [this] { DriveComboBox1->SetDriveOf(DirectoryListBox1->Directory()); });

  // A session ending during a run is a close: the run stops after its file first.
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
    if (run_control_.running()) close();
  });

  move(ui::kFormLeft, ui::kFormTop);
  resize(Scaled(ui::kFormOuterWidth), Scaled(ui::kFormOuterHeight));
}

void TForm1::Button1Click() {
  ui::RunControl::Run run(run_control_);
  scan::RunScan(*this, journal_path_);
}

void TForm1::DriveComboBox1Change() { DirectoryListBox1->SetDrive(DriveComboBox1->Drive()); }

void TForm1::SetText(scan::Control label, std::string_view text) {
  const std::optional<size_t> index = label_texts_.Set(label, text);
  if (!index) return;
  // The label sizes itself to its text and grows to the right; Qt repaints the room a shorter
  // text leaves with the next repaint.
  labels_[*index]->SetCaption(FromUtf8(text));
}

void TForm1::SetVisible(scan::Control control, bool visible) {
  QWidget* widget = ControlWidget(control);
  if (widget->isHidden() != visible) return;
  widget->setVisible(visible);
  // Qt marks a shown child for painting only once the event loop runs again, and a run gives it
  // no chance: marked here, the next RepaintNow paints it. A hidden one marks its area at once.
  if (visible) widget->update();
}

void TForm1::RepaintNow() { PaintAndAnswer(); }

void TForm1::WaitingForDisk() { PaintAndAnswer(); }

void TForm1::PaintAndAnswer() {
  // What repaint() does, without marking anything dirty itself: Qt's repaint manager paints
  // what changed since the last paint (labels with new text, the room a shorter text left,
  // controls shown or hidden), and only that, and puts it on the screen before returning.
  QEvent request(QEvent::UpdateRequest);
  QWidget::event(&request);
  // Counters that changed within their width are not marked for Qt: they go to the screen here,
  // in one flush, at a fraction of a widget repaint's cost.
  ui::PaintChangedNumbers(*this, labels_);
  // A desktop that gets no answer for a few seconds offers to kill the window, which would cut
  // the run off in the middle of a file.
  if (run_control_.TimeToAnswer(std::chrono::steady_clock::now())) {
    InputSwallower swallower;
    QCoreApplication::instance()->installEventFilter(&swallower);
    QCoreApplication::processEvents();
  }
}

std::string TForm1::CurrentDirectory() const { return DirectoryListBox1->Directory(); }

void TForm1::ShowWarning(std::string_view text) {
  ui::ShowMessageBox(QMessageBox::Warning, FromUtf8(scan::Tr(ui::kWarningCaption)), FromUtf8(text));
}

bool TForm1::event(QEvent* event) {
  if (!outer_size_fitted_ && (event->type() == QEvent::Move || event->type() == QEvent::Show)) {
    FitOuterSize();
  }
  return QWidget::event(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // During a run, the click's handler closes the window once the run has stopped.
  if (run_control_.PutOffClose()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

int TForm1::Scaled(int pixels) const { return qRound(pixels * scale_); }

ui::Label* TForm1::CreateLabel(const ui::ControlPlace& place) {
  auto* label = new ui::Label(FromUtf8(place.name), shared_digits_, this);
  Place(label, place);
  label->hide();
  return label;
}

void TForm1::Place(QWidget* control, const ui::ControlPlace& place) const {
  control->setObjectName(FromUtf8(place.name));
  control->setGeometry(Scaled(place.left), Scaled(place.top), Scaled(place.width),
                       Scaled(place.height));
}

QWidget* TForm1::ControlWidget(scan::Control control) const {
  switch (control) {
    case scan::Control::kDriveComboBox1:
      return DriveComboBox1;
    case scan::Control::kButton1:
      return Button1;
    default:
      return labels_[*ui::LabelTexts::IndexOf(control)];
  }
}

void TForm1::FitOuterSize() {
  // The outer size counts the window manager's frame, known only once the window is framed;
  // without a frame (no window manager) outer and inner size are one.
  QWindow* window = windowHandle();
  if (window == nullptr) return;
  QMargins frame = window->frameMargins();
  if (frame.isNull()) return;
  outer_size_fitted_ = true;
  resize(Scaled(ui::kFormOuterWidth) - frame.left() - frame.right(),
         Scaled(ui::kFormOuterHeight) - frame.top() - frame.bottom());
}
