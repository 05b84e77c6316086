#include "ui/liste_fiche.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include "scan/run_scan.h"
#include "ui/application.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"

TForm1* Form1 = nullptr;

namespace {

// The window is laid out for 96 pixels per inch; at another resolution it is scaled with the font.
constexpr double kDesignDpi = 96.0;
constexpr int kLeft = 73;
constexpr int kTop = 189;
constexpr int kOuterWidth = 292;
constexpr int kOuterHeight = 220;
constexpr int kLabelHeight = 13;

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(ui::SystemVolumeSource(), parent) {}

TForm1::TForm1(const ui::VolumeSource& source, QWidget* parent)
    : QWidget(parent), journal_path_(scan::DefaultJournalPath()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Morvane"));
  // "MS Sans Serif" is not there: the system's sans-serif at the same 8 points.
  QFont font(QStringLiteral("Sans Serif"), 8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  scale_ = logicalDpiY() / kDesignDpi;

  // In the order the platform's window creates them: later ones lie on top.
  Label1 = CreateLabel("Label1", 8, 40);
  Label2 = CreateLabel("Label2", 8, 56);
  Label3 = CreateLabel("Label3", 8, 72);
  Label4 = CreateLabel("Label4", 128, 56);
  Label5 = CreateLabel("Label5", 128, 72);
  Label6 = CreateLabel("Label6", 192, 40);
  Label7 = CreateLabel("Label7", 192, 72);
  labels_ = {Label1, Label2, Label3, Label4, Label5, Label6, Label7};
  for (size_t i = 0; i < labels_.size(); ++i) label_texts_[i] = labels_[i]->text().toStdString();

  DriveComboBox1 = new ui::DriveComboBox(source, this);
  DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
  DriveComboBox1->setGeometry(Scaled(8), Scaled(64), Scaled(145), Scaled(19));

  Button1 = new QPushButton(QStringLiteral("Lancer"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(Scaled(184), Scaled(64), Scaled(75), Scaled(25));

  DirectoryListBox1 = new ui::DirectoryListBox(this);
  DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
  DirectoryListBox1->setGeometry(Scaled(8), Scaled(88), Scaled(145), Scaled(97));
  DirectoryListBox1->SetVolumes(DriveComboBox1->VolumePaths());

  setTabOrder(DriveComboBox1, Button1);
  setTabOrder(Button1, DirectoryListBox1);
  DriveComboBox1->setFocus();

  // No exception may unwind through Qt's code, which is built without cleanups for it: a failure
  // of a handler is reported where Qt calls it, with the same report as the event loop's.
  connect(Button1, &QPushButton::clicked, this, [this] {
    try {
      Button1Click();
    } catch (...) {
      ui::ReportCurrentException();
    }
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

  move(kLeft, kTop);
  resize(Scaled(kOuterWidth), Scaled(kOuterHeight));
}

void TForm1::Button1Click() { scan::RunScan(*this, journal_path_); }

void TForm1::DriveComboBox1Change() { DirectoryListBox1->SetDrive(DriveComboBox1->Drive()); }

void TForm1::SetText(scan::Control label, std::string_view text) {
  auto index = static_cast<size_t>(label);
  if (index >= labels_.size() || label_texts_[index] == text) return;
  label_texts_[index].assign(text);
  QLabel* target = labels_[index];
  QString caption = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  target->setText(caption);
  // The label sizes itself to its text and grows to the right; Qt repaints the room a shorter
  // text leaves with the next repaint.
  target->resize(target->fontMetrics().horizontalAdvance(caption), target->height());
}

void TForm1::SetVisible(scan::Control control, bool visible) {
  QWidget* widget = ControlWidget(control);
  if (widget->isHidden() != visible) return;
  widget->setVisible(visible);
  // Qt marks a shown child for painting only once the event loop runs again, and a run gives it
  // no chance: marked here, the next RepaintNow paints it. A hidden one marks its area at once.
  if (visible) widget->update();
}

void TForm1::RepaintNow() {
  // What repaint() does, without marking anything dirty itself: Qt's repaint manager paints
  // what changed since the last paint (labels with new text, the room a shorter text left,
  // controls shown or hidden), and only that, and puts it on the screen before returning.
  QEvent request(QEvent::UpdateRequest);
  QWidget::event(&request);
}

std::string TForm1::CurrentDirectory() const { return DirectoryListBox1->Directory(); }

void TForm1::ShowWarning(std::string_view text) {
  ui::ShowMessageBox(QMessageBox::Warning, QStringLiteral("Avertissement"),
                     QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool TForm1::event(QEvent* event) {
  if (!outer_size_fitted_ && (event->type() == QEvent::Move || event->type() == QEvent::Show)) {
    FitOuterSize();
  }
  return QWidget::event(event);
}

int TForm1::Scaled(int pixels) const { return qRound(pixels * scale_); }

QLabel* TForm1::CreateLabel(const char* name, int left, int top) {
  auto* label = new QLabel(QString::fromLatin1(name), this);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(Scaled(left), Scaled(top), Scaled(32), Scaled(kLabelHeight));
  label->hide();
  return label;
}

QWidget* TForm1::ControlWidget(scan::Control control) const {
  switch (control) {
    case scan::Control::kDriveComboBox1:
      return DriveComboBox1;
    case scan::Control::kButton1:
      return Button1;
    default:
      return labels_[static_cast<size_t>(control)];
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
  resize(Scaled(kOuterWidth) - frame.left() - frame.right(),
         Scaled(kOuterHeight) - frame.top() - frame.bottom());
}
