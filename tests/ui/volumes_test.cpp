/*
 * Checks, through rows of Qt Test data, how mount table text becomes the list of volumes shown,
 * how escaped label names are decoded, and which volume a folder belongs to. The table and the
 * label lookup are passed in through a ui::VolumeSource, so the expected lists don't depend on the
 * disks of the machine. Each slot ending in _data fills the rows that Qt Test then hands, one at a
 * time, to the slot of the same name without that ending.
 */
#include "ui/volumes.h"

#include <QTest>

#include "tests/support/mount_line.h"

using ui_test::MountLine;

namespace {

// The capitals matter: the rows expect these labels in lower case, so a listing that left them as
// they are would fail. A device not named here has an empty label.
std::string LabelOf(const std::string& device) {
  if (device == "/dev/sda1") return "Systeme";
  if (device == "/dev/sdb1") return "Musique";
  if (device == "/dev/sr0") return "DISQUE";
  return {};
}

// Keeps only the text of each volume, in the order ListVolumes gives, so a comparison checks order
// as well as content. The lambda holds its own copy of the table.
QStringList Texts(const std::string& table) {
  QStringList texts;
  for (const ui::Volume& volume :
       ui::ListVolumes(ui::VolumeSource{[table] { return table; }, &LabelOf})) {
    texts << QString::fromStdString(volume.text);
  }
  return texts;
}

}  // namespace

class VolumesTest : public QObject {
  Q_OBJECT

 private slots:
  void volumeList_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("texts");

    auto row = [](const char* name, const std::string& table, QStringList texts) {
      QTest::newRow(name) << QString::fromStdString(table) << texts;
    };
    row("root with its label in lower case", MountLine("/", "ext4", "/dev/sda1"), {"/ [systeme]"});
    row("root without label", MountLine("/", "overlay", "overlay"), {"/ []"});
    row("data and home volumes",
        MountLine("/home", "ext4", "/dev/sdb2") + MountLine("/srv/musique", "xfs", "/dev/sdb1"),
        {"/home []", "/srv/musique [musique]"});
    // /mnt/fuse is left out although /mnt/ram, further down, is listed: here the type decides, not
    // the place.
    row("pseudo file systems",
        MountLine("/proc", "proc", "proc") + MountLine("/sys", "sysfs", "sysfs") +
            MountLine("/sys/fs/cgroup", "cgroup2", "cgroup2") +
            MountLine("/dev", "devtmpfs", "udev") + MountLine("/dev/shm", "tmpfs", "tmpfs") +
            MountLine("/run", "tmpfs", "tmpfs") + MountLine("/run/user/1000", "tmpfs", "tmpfs") +
            MountLine("/mnt/fuse", "fusectl", "fusectl"),
        {});
    row("system directories",
        MountLine("/boot/efi", "vfat", "/dev/sda2") + MountLine("/etc/hosts", "ext4", "/dev/sda1") +
            MountLine("/var/lib/docker/overlay2/x", "overlay", "overlay") +
            MountLine("/snap/core/1", "squashfs", "/dev/loop0") +
            MountLine("/tmp", "tmpfs", "tmpfs") + MountLine("/usr", "ext4", "/dev/sda3"),
        {});
    // /media itself is left out even though its device has a label. Without a label, removable
    // media show the bare path, where /home shows "[]".
    row("removable media alone",
        MountLine("/media", "ext4", "/dev/sda1") + MountLine("/media/cle", "vfat", "/dev/sdc1") +
            MountLine("/run/media/x/USB", "exfat", "/dev/sdd1"),
        {"/media/cle", "/run/media/x/USB"});
    row("cd-rom with its label", MountLine("/media/cdrom", "iso9660", "/dev/sr0"),
        {"/media/cdrom [disque]"});
    // A share shows its source in lower case, without brackets, in place of a label.
    row("network share in lower case",
        MountLine("/mnt/nas", "cifs", "//Serveur/Musique") +
            MountLine("/mnt/nfs", "nfs4", "Serveur:/Export"),
        {"/mnt/nas //serveur/musique", "/mnt/nfs serveur:/export"});
    // The same tmpfs type is left out at /run, /dev/shm and /tmp, so the type alone must not
    // exclude a volume.
    row("ram disk the user mounted", MountLine("/mnt/ram", "tmpfs", "tmpfs"), {"/mnt/ram []"});
    // The table holds \040, the octal code of a space (32).
    row("escaped path", MountLine("/mnt/ma\\040musique", "ext4", "/dev/sdb1"),
        {"/mnt/ma musique [musique]"});
    // One entry per path, from the later line: the earlier one would have given "[musique]".
    row("mounted over",
        MountLine("/mnt/x", "ext4", "/dev/sdb1") + MountLine("/mnt/x", "tmpfs", "tmpfs"),
        {"/mnt/x []"});
    row("sorted by path",
        MountLine("/mnt/b", "ext4", "/dev/sdb3") + MountLine("/", "ext4", "/dev/sda1") +
            MountLine("/mnt/a", "ext4", "/dev/sdb4"),
        {"/ [systeme]", "/mnt/a []", "/mnt/b []"});
    row("malformed lines", "garbage\n\n1 2 3\n" + MountLine("/", "ext4", "/dev/sda1"),
        {"/ [systeme]"});
  }

  void volumeList() {
    QFETCH(QString, table);
    QFETCH(QStringList, texts);
    QCOMPARE(Texts(table.toStdString()), texts);
  }

  // Link names as udev writes them in /dev/disk/by-label, and the labels they stand for.
  void unescapeUdev_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("label");
    auto row = [](const char* name, const char* link, const char* label) {
      QTest::newRow(name) << QByteArray(link) << QByteArray(label);
    };
    row("nothing escaped", "Musique", "Musique");
    row("space", "Ma\\x20Musique", "Ma Musique");
    row("slash", "AC\\x2fDC", "AC/DC");
    row("capital hex digits", "AC\\x2FDC", "AC/DC");
    row("backslash", "C\\x5cD", "C\\D");
    // \x5c gives a backslash, and the x41 after it stays as text; a second pass would turn the
    // result into "A".
    row("an escaped backslash is not undone twice", "\\x5cx41", "\\x41");
    row("at both ends", "\\x20a b\\x20", " a b ");
    // Each escape gives one byte, so the eight characters \xc3\xa9 become the two bytes of a
    // single letter.
    row("bytes of an escaped utf-8 letter", "Caf\\xc3\\xa9", "Caf\xC3\xA9");
    row("utf-8 letter as it is", "Caf\xC3\xA9", "Caf\xC3\xA9");
    row("cut at the end, one digit", "abc\\x2", "abc\\x2");
    row("cut at the end, no digit", "abc\\x", "abc\\x");
    row("backslash at the end", "abc\\", "abc\\");
    // \x4g has one valid digit, but both are needed, so it stays whole.
    row("digits that are not hex", "a\\xzz\\x4g", "a\\xzz\\x4g");
    row("another escape letter", "a\\u0041", "a\\u0041");
  }

  void unescapeUdev() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, label);
    QCOMPARE(QByteArray::fromStdString(ui::UnescapeUdev(name.toStdString())), label);
  }

  void volumeOf_data() {
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("volume");
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("below the root") << "/home/x"
                                    << "/";
    QTest::newRow("a mount path") << "/mnt/a"
                                  << "/mnt/a";
    QTest::newRow("below a mount") << "/mnt/a/x/c"
                                   << "/mnt/a";
    QTest::newRow("longest wins") << "/mnt/a/b/music"
                                  << "/mnt/a/b";
    // A bare prefix test would answer /mnt/a; the match must end at a separator.
    QTest::newRow("a name that only starts alike") << "/mnt/ab"
                                                   << "/";
  }

  void volumeOf() {
    QFETCH(QString, dir);
    QFETCH(QString, volume);
    // Deliberately out of order: taking the first match would give /mnt/a for /mnt/a/b/music, and
    // taking the last would give / for /mnt/a/x/c.
    std::vector<std::string> paths = {"/mnt/a", "/", "/mnt/a/b"};
    QCOMPARE(QString::fromStdString(ui::VolumeOf(paths, dir.toStdString())), volume);
    // With no root in the list, a folder under none of the paths gives an empty string.
    QCOMPARE(ui::VolumeOf({"/mnt/a"}, "/home"), std::string());
  }
};

QTEST_APPLESS_MAIN(VolumesTest)
#include "volumes_test.moc"
