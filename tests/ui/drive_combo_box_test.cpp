// The drive selector: the icon each kind of volume is shown with.

#include "ui/drive_combo_box.h"

#include <QMetaEnum>
#include <QStyle>
#include <QTest>

#include "tests/support/mount_line.h"

using ui_test::MountLine;

namespace {

// Icons have no comparison of their own, so they are drawn at one size and in one format. Two
// images are then equal exactly when their pixels are.
QImage Picture(const QIcon& icon) {
  return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class DriveComboBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void iconByKind_data();
  void iconByKind();
};

void DriveComboBoxTest::iconByKind_data() {
  QTest::addColumn<QString>("table");
  QTest::addColumn<QStyle::StandardPixmap>("icon");

  // The table goes in as a QString to match the declared column, as QTest requires of each value's
  // type.
  auto row = [](const char* name, const std::string& table, QStyle::StandardPixmap icon) {
    QTest::newRow(name) << QString::fromStdString(table) << icon;
  };
  row("fixed disk", MountLine("/srv/musique", "ext4", "/dev/sdb1"), QStyle::SP_DriveHDIcon);
  row("ram disk, no picture of its own", MountLine("/mnt/ram", "tmpfs", "tmpfs"),
      QStyle::SP_DriveHDIcon);
  row("disc image by file system", MountLine("/mnt/image", "iso9660", "/dev/loop0"),
      QStyle::SP_DriveCDIcon);
  row("dvd image by file system", MountLine("/mnt/dvd", "udf", "/dev/loop1"),
      QStyle::SP_DriveCDIcon);
  // A file system that is not a disc's, so only the device can give the CD icon. The next row
  // shows that a disc keeps it even under /media, where the stick after it gets the removable one.
  row("cd-rom by device", MountLine("/mnt/mac", "hfsplus", "/dev/sr0"), QStyle::SP_DriveCDIcon);
  row("cd-rom where removable media go", MountLine("/media/x/DISQUE", "iso9660", "/dev/sr0"),
      QStyle::SP_DriveCDIcon);
  row("usb stick under /media", MountLine("/media/x/CLE", "vfat", "/dev/sdc1"),
      QStyle::SP_DriveFDIcon);
  row("usb disk under /run/media", MountLine("/run/media/x/USB", "exfat", "/dev/sdd1"),
      QStyle::SP_DriveFDIcon);
  row("network share", MountLine("/mnt/nas", "cifs", "//serveur/musique"), QStyle::SP_DriveNetIcon);
}

void DriveComboBoxTest::iconByKind() {
  QFETCH(QString, table);
  QFETCH(QStyle::StandardPixmap, icon);
  std::string text = table.toStdString();
  // The selector reads this text in place of the system's mount table. The function holds its own
  // copy, and the single line must give a single entry.
  ui::DriveComboBox selector(ui::VolumeSource{[text] { return text; }, {}});
  QCOMPARE(selector.count(), 1);

  QImage shown = Picture(selector.itemIcon(0));
  // Two null images compare equal, so a missing icon could otherwise pass as a match.
  QVERIFY(!shown.isNull());
  for (QStyle::StandardPixmap kind : {QStyle::SP_DriveHDIcon, QStyle::SP_DriveCDIcon,
                                      QStyle::SP_DriveFDIcon, QStyle::SP_DriveNetIcon}) {
    // Unlike every other kind's, or the row proves nothing.
    bool same = shown == Picture(selector.style()->standardIcon(kind));
    // For a CD row, the picture must equal the style's CD icon and differ from the other three.
    QVERIFY2(same == (kind == icon),
             qPrintable(QStringLiteral("shown %1 %2")
                            .arg(same ? "as" : "unlike",
                                 QMetaEnum::fromType<QStyle::StandardPixmap>().valueToKey(kind))));
  }
}

QTEST_MAIN(DriveComboBoxTest)
#include "drive_combo_box_test.moc"
