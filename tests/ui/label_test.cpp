// The window's label: whatever way it paints a text, it must look exactly like a QLabel showing
// that text, and be exactly as wide.

#include "ui/label.h"

#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "ui/application.h"

namespace {

// The main window's font, or another size of it.
QFont WindowFont(int points = 8) {
  QFont font(QStringLiteral("Sans Serif"), points);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// Two windows alike: one shows a ui::Label, the other a plain QLabel set up the same way. Both
// stand on a filled background, as the main window's labels do.
struct Pair {
  explicit Pair(const QBrush& background = QBrush(QColor(0xd4, 0xd0, 0xc8)),
                const QFont& font = WindowFont()) {
    for (QWidget* window : {&ours_window, &theirs_window}) {
      QPalette colours = window->palette();
      colours.setBrush(QPalette::Window, background);
      window->setPalette(colours);
      window->setAutoFillBackground(true);
      window->setFont(font);
      window->resize(240, 40);
    }
    ours = new ui::Label(QStringLiteral("Label5"), digits, &ours_window);
    theirs = new QLabel(QStringLiteral("Label5"), &theirs_window);
    theirs->setTextFormat(Qt::PlainText);
    theirs->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ours->setGeometry(8, 12, 32, 13);
    theirs->setGeometry(8, 12, 32, 13);
    // Apart, so that neither covers the other on the screen.
    ours_window.move(0, 0);
    theirs_window.move(0, 100);
    ours_window.show();
    theirs_window.show();
  }

  // Sets both texts; ours is put on the screen as the main window does after each entry: what Qt
  // has marked, then the numbers changed in their width.
  void Show(const QString& text) {
    ours->SetCaption(text);
    theirs->setText(text);
    theirs->resize(theirs->fontMetrics().horizontalAdvance(text), theirs->height());
    Repaint();
  }

  void Repaint() {
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&ours_window, &request);
    ui::Label* const shown[] = {ours};
    ui::PaintChangedNumbers(ours_window, shown);
  }

  static QRect Room(const QWidget& window) { return QRect(0, 8, window.width(), 24); }

  // What our window has on the screen around its label: painted anew only where it was marked.
  QImage OnScreen() const {
    const QRect room = Room(ours_window);
    return ours_window.screen()
        ->grabWindow(ours_window.winId(), room.x(), room.y(), room.width(), room.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  // What a window paints around its label, painted whole.
  static QImage Painted(QWidget& window) {
    return window.grab(Room(window)).toImage().convertToFormat(QImage::Format_RGB32);
  }

  ui::SharedDigits digits;  // outlives the labels
  QWidget ours_window;
  QWidget theirs_window;
  ui::Label* ours;
  QLabel* theirs;
};

}  // namespace

class LabelTest : public QObject {
  Q_OBJECT

 private slots:
  void looksAndMeasuresAsAQLabel_data();
  void looksAndMeasuresAsAQLabel();
  void numbersAreLaidOutOnceOnlyWhereTheyLookTheSame_data();
  void numbersAreLaidOutOnceOnlyWhereTheyLookTheSame();
  void aNumberChangedThenHiddenIsNotPainted();
};

void LabelTest::looksAndMeasuresAsAQLabel_data() {
  QTest::addColumn<QStringList>("texts");  // shown one after the other
  QTest::addColumn<QFont>("font");
  QTest::addColumn<bool>("laid_out");  // the last one painted from the digits laid out once
  QTest::addColumn<bool>("copied");    // the last change within the width copied ready-made
  QTest::newRow("every digit") << QStringList{QStringLiteral("1234567890")} << WindowFont() << true
                               << false;
  QTest::newRow("counting up past a new digit")
      << QStringList{QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"),
                     QStringLiteral("11")}
      << WindowFont() << true << true;
  // Each changes some last digits or all of them, leaving the width as it is.
  const QStringList counting = {
      QStringLiteral("12345"), QStringLiteral("12346"), QStringLiteral("12356"),
      QStringLiteral("12399"), QStringLiteral("12400"), QStringLiteral("19999"),
      QStringLiteral("20000"), QStringLiteral("88888"), QStringLiteral("11111"),
      QStringLiteral("11111"), QStringLiteral("99999")};
  QTest::newRow("counting on in the same width")
      << (counting + QStringList{QStringLiteral("100000")}) << WindowFont() << true << true;
  QTest::newRow("counting on, a larger font, cut by the label's height")
      << counting << WindowFont(14) << true << true;
  // Each digit's glyph reaches into its neighbours' columns: no digit has pixels of its own.
  QFont overlapping = WindowFont();
  overlapping.setLetterSpacing(QFont::AbsoluteSpacing, -3);
  QTest::newRow("counting on, digits overlapping") << counting << overlapping << true << false;
  QTest::newRow("largest counter")
      << QStringList{QStringLiteral("2147483647")} << WindowFont() << true << false;
  QTest::newRow("a long path, then a number in its room")
      << QStringList{QStringLiteral("/home/un nom assez long/Musique/"), QStringLiteral("0")}
      << WindowFont() << true << false;
  QTest::newRow("a number, then words")
      << QStringList{QStringLiteral("417"), QString::fromUtf8("Analyse terminée")} << WindowFont()
      << false << false;
  QTest::newRow("a negative number")
      << QStringList{QStringLiteral("-2147483648")} << WindowFont() << false << false;
  QTest::newRow("empty") << QStringList{QStringLiteral("12"), QString()} << WindowFont() << false
                         << false;
}

void LabelTest::looksAndMeasuresAsAQLabel() {
  QFETCH(QStringList, texts);
  QFETCH(QFont, font);
  QFETCH(bool, laid_out);
  QFETCH(bool, copied);
  Pair pair(QBrush(QColor(0xd4, 0xd0, 0xc8)), font);
  QVERIFY(QTest::qWaitForWindowExposed(&pair.ours_window));
  for (const QString& text : texts) {
    pair.Show(text);
    QCOMPARE(pair.ours->text(), text);
    QCOMPARE(pair.ours->geometry(), pair.theirs->geometry());
    QCOMPARE(Pair::Painted(pair.ours_window), Pair::Painted(pair.theirs_window));
    QCOMPARE(pair.OnScreen(), Pair::Painted(pair.theirs_window));
  }
  QCOMPARE(pair.ours->PaintsNumberFromLaidOutDigits(), laid_out);
  QCOMPARE(pair.ours->LastChangeCopied(), copied);
}

void LabelTest::numbersAreLaidOutOnceOnlyWhereTheyLookTheSame_data() {
  QTest::addColumn<QBrush>("background");
  QTest::addColumn<bool>("enabled");
  QTest::addColumn<bool>("laid_out");
  QTest::newRow("plain background") << QBrush(QColor(0xd4, 0xd0, 0xc8)) << true << true;
  QTest::newRow("patterned background")
      << QBrush(QColor(0x40, 0x80, 0x40), Qt::Dense4Pattern) << true << false;
  QTest::newRow("greyed out") << QBrush(QColor(0xd4, 0xd0, 0xc8)) << false << false;
}

void LabelTest::numbersAreLaidOutOnceOnlyWhereTheyLookTheSame() {
  QFETCH(QBrush, background);
  QFETCH(bool, enabled);
  QFETCH(bool, laid_out);
  Pair pair(background);
  pair.ours->setEnabled(enabled);
  pair.theirs->setEnabled(enabled);
  QVERIFY(QTest::qWaitForWindowExposed(&pair.ours_window));
  pair.Show(QStringLiteral("9081726354"));
  QCOMPARE(pair.ours->PaintsNumberFromLaidOutDigits(), laid_out);
  QCOMPARE(pair.OnScreen(), Pair::Painted(pair.theirs_window));
  // Back to the plain label: the digits are laid out anew for it.
  pair.ours->setEnabled(true);
  pair.theirs->setEnabled(true);
  pair.Show(QStringLiteral("18273645"));
  QCOMPARE(pair.OnScreen(), Pair::Painted(pair.theirs_window));
}

void LabelTest::aNumberChangedThenHiddenIsNotPainted() {
  Pair pair;
  QVERIFY(QTest::qWaitForWindowExposed(&pair.ours_window));
  pair.Show(QStringLiteral("12345"));
  pair.ours->SetCaption(QStringLiteral("12346"));
  pair.ours->hide();
  pair.theirs->hide();
  pair.Repaint();
  QCOMPARE(pair.OnScreen(), Pair::Painted(pair.theirs_window));
}

int main(int argc, char* argv[]) {
  ui::Application application(argv[0]);
  LabelTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "label_test.moc"
