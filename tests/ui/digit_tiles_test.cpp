// The ready-made digits: a number pieced from them must be the very pixels of the number painted
// whole, and where tiles would not give them, the number is painted instead.

#include "ui/digit_tiles.h"

#include <QFont>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <optional>

#include "ui/application.h"

namespace {

const QColor kBackground(0xd4, 0xd0, 0xc8);
constexpr int kHeight = 13;

// The main window's font, or another size of it.
QFont WindowFont(int points = 8) {
  QFont font(QStringLiteral("Sans Serif"), points);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// A number as the label paints it when it paints the whole number, at origin on the background.
QImage PaintedWhole(const ui::DigitGlyphs& glyphs, QImage::Format format, QPoint origin,
                    const QString& number) {
  QImage image(glyphs.widths[ui::kLongestNumber] + 2 * origin.x(), kHeight + 2 * origin.y(),
               format);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  painter.translate(origin);
  painter.setClipRect(QRect(0, 0, glyphs.widths[static_cast<size_t>(number.size())], kHeight));
  glyphs.Paint(painter, number, glyphs.widths[static_cast<size_t>(number.size())]);
  return image;
}

}  // namespace

class DigitTilesTest : public QObject {
  Q_OBJECT

 private slots:
  void aNumberPutIsTheNumberPaintedWhole_data();
  void aNumberPutIsTheNumberPaintedWhole();
};

void DigitTilesTest::aNumberPutIsTheNumberPaintedWhole_data() {
  QTest::addColumn<QFont>("font");
  // Columns by which each place's start is moved from where no digit reaches across it: a
  // seam that cuts through a digit's glyph.
  QTest::addColumn<int>("seam_shift");
  QTest::addColumn<QImage::Format>("format");
  QTest::addColumn<bool>("copied");
  QTest::newRow("window font") << WindowFont() << 0 << QImage::Format_RGB32 << true;
  QTest::newRow("window font, premultiplied alpha")
      << WindowFont() << 0 << QImage::Format_ARGB32_Premultiplied << true;
  QTest::newRow("larger font, cut by the height")
      << WindowFont(14) << 0 << QImage::Format_RGB32 << true;
  QTest::newRow("seam through the next digit")
      << WindowFont() << 1 << QImage::Format_RGB32 << false;
  QTest::newRow("seam through the digit before")
      << WindowFont() << -1 << QImage::Format_RGB32 << false;
  QTest::newRow("seam through the next digit, larger font")
      << WindowFont(14) << 2 << QImage::Format_ARGB32_Premultiplied << false;
  // Each digit's glyph reaches into its neighbours' columns: no place has columns of its own.
  QFont overlapping = WindowFont();
  overlapping.setLetterSpacing(QFont::AbsoluteSpacing, -3);
  QTest::newRow("digits overlapping") << overlapping << 0 << QImage::Format_RGB32 << false;
}

void DigitTilesTest::aNumberPutIsTheNumberPaintedWhole() {
  QFETCH(QFont, font);
  QFETCH(int, seam_shift);
  QFETCH(QImage::Format, format);
  QFETCH(bool, copied);
  std::optional<ui::DigitGlyphs> glyphs =
      ui::DigitGlyphs::LayOut(font, kHeight, kBackground, Qt::black);
  QVERIFY(glyphs);
  std::optional<ui::DigitTiles::Starts> starts = ui::DigitTiles::PlaceStarts(*glyphs);
  if (seam_shift != 0) {
    QVERIFY(starts);
    for (size_t k = 1; k < starts->size(); ++k) (*starts)[k] += seam_shift;
  }
  const ui::DigitTiles tiles(*glyphs, starts);

  // As a counter goes on: each number put over the one before, from its first changed digit's
  // place on, or whole.
  const QPoint origin(5, 3);
  const QStringList numbers = {
      QStringLiteral("0123456789"), QStringLiteral("9876543210"), QStringLiteral("9876543299"),
      QStringLiteral("2147483647"), QStringLiteral("7"),          QStringLiteral("8"),
      QStringLiteral("418"),        QStringLiteral("509"),        QStringLiteral("51234")};
  QString before;
  QImage target;
  for (const QString& number : numbers) {
    const int width = glyphs->widths[static_cast<size_t>(number.size())];
    qsizetype first = 0;
    if (before.size() == number.size()) {
      while (before[first] == number[first]) ++first;
    } else {
      target = PaintedWhole(*glyphs, format, origin, QString());
    }
    const int left = first == 0 ? 0 : static_cast<int>(std::floor(glyphs->places[first - 1].x()));
    const bool put_copied =
        tiles.PutNumber(target, origin, number, width, QRect(left, 0, width - left, kHeight));
    QVERIFY2(target == PaintedWhole(*glyphs, format, origin, number), qPrintable(number));
    QCOMPARE(put_copied, copied);
    before = number;
  }
}

int main(int argc, char* argv[]) {
  ui::Application application(argv[0]);
  DigitTilesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "digit_tiles_test.moc"
