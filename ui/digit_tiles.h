#pragma once

// A counter's digits laid out once, and their ready-made pixels: a number is pieced from them
// instead of painted.

#include <QColor>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPointF>
#include <array>
#include <optional>

class QFont;
class QPainter;
class QString;

namespace ui {

/// The digits of the largest counter.
inline constexpr int kLongestNumber = 10;

/// A font's ten digits laid out once: a number's glyphs and their places without laying the text
/// out again. Numbers are painted from the top left, on a plain background.
struct DigitGlyphs {
  /// The digits as one line in font lays them out; none where a number's width and places would
  /// not depend on its length alone (digits of uneven advance, or kerned).
  static std::optional<DigitGlyphs> LayOut(const QFont& font, int height, const QColor& background,
                                           const QColor& text);

  /// Paints number (digits only) as the layout of the whole text would, filling width.
  void Paint(QPainter& painter, const QString& number, int width) const;
  /// Paints the glyphs indexes in the places from place on, over area's background.
  void Draw(QPainter& painter, const QList<quint32>& indexes, qsizetype place,
            const QRect& area) const;

  QGlyphRun run;  // the font the layout chose; glyphs and places are set for each number
  std::array<quint32, 10> glyphs{};
  QList<QPointF> places;                         // of the k-th digit, its baseline included
  std::array<int, kLongestNumber + 1> widths{};  // of a number of n digits
  int height = 0;
  QColor background;
  QColor text;
};

/// Each digit painted in each place, cut to the place's columns, inside a number or ending it
/// (where the label ends): a number's pixels are its digits' pixels side by side. Made for one
/// image format at a time, and used only once proved to give the very pixels of whole numbers
/// painted at once; otherwise numbers are painted.
class DigitTiles {
 public:
  /// Where the columns of each place begin.
  using Starts = std::array<int, kLongestNumber>;

  /// Starts such that no digit's glyph reaches into another place's columns; none where one does.
  static std::optional<Starts> PlaceStarts(const DigitGlyphs& glyphs);

  /// Tiles cut at starts; none: numbers are always painted.
  DigitTiles(DigitGlyphs glyphs, std::optional<Starts> starts);

  const DigitGlyphs& Glyphs() const { return glyphs_; }

  /// Puts number, a label width wide at origin in target, on target where it lies in part (in
  /// the label's coordinates): copied from the tiles where they are proved for target's format,
  /// painted otherwise. True when copied.
  bool PutNumber(QImage& target, QPoint origin, const QString& number, int width,
                 const QRect& part) const;

 private:
  struct Atlas {
    QImage::Format format = QImage::Format_Invalid;
    QImage image;                             // null where tiles cannot stand for the painting
    std::array<int, kLongestNumber * 2> x{};  // of a place's tile in its row, inside or ending
  };

  // Whether the tiles may stand for the painting of numbers in images of format.
  bool Exact(QImage::Format format) const;
  void Copy(QImage& target, QPoint origin, const QString& number, const QRect& part) const;
  bool Make() const;
  bool Prove() const;

  DigitGlyphs glyphs_;
  std::optional<Starts> starts_;
  mutable Atlas atlas_;
};

}  // namespace ui
