#include "ui/volumes.h"

#include <QTest>

namespace {

// One mountinfo line for a mount of type on path from source.
std::string Mount(const std::string& path, const std::string& type, const std::string& source) {
  return "30 1 8:1 / " + path + " rw,relatime shared:1 - " + type + " " + source + " rw\n";
}

std::string LabelOf(const std::string& device) {
  if (device == "/dev/sda1") return "Systeme";
  if (device == "/dev/sdb1") return "Musique";
  if (device == "/dev/sr0") return "DISQUE";
  return {};
}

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
    row("root with its label in lower case", Mount("/", "ext4", "/dev/sda1"), {"/ [systeme]"});
    row("root without label", Mount("/", "overlay", "overlay"), {"/ []"});
    row("data and home volumes",
        Mount("/home", "ext4", "/dev/sdb2") + Mount("/srv/musique", "xfs", "/dev/sdb1"),
        {"/home []", "/srv/musique [musique]"});
    row("pseudo file systems",
        Mount("/proc", "proc", "proc") + Mount("/sys", "sysfs", "sysfs") +
            Mount("/sys/fs/cgroup", "cgroup2", "cgroup2") + Mount("/dev", "devtmpfs", "udev") +
            Mount("/dev/shm", "tmpfs", "tmpfs") + Mount("/run", "tmpfs", "tmpfs") +
            Mount("/run/user/1000", "tmpfs", "tmpfs") + Mount("/mnt/fuse", "fusectl", "fusectl"),
        {});
    row("system directories",
        Mount("/boot/efi", "vfat", "/dev/sda2") + Mount("/etc/hosts", "ext4", "/dev/sda1") +
            Mount("/var/lib/docker/overlay2/x", "overlay", "overlay") +
            Mount("/snap/core/1", "squashfs", "/dev/loop0") + Mount("/tmp", "tmpfs", "tmpfs") +
            Mount("/usr", "ext4", "/dev/sda3"),
        {});
    row("removable media alone",
        Mount("/media", "ext4", "/dev/sda1") + Mount("/media/cle", "vfat", "/dev/sdc1") +
            Mount("/run/media/x/USB", "exfat", "/dev/sdd1"),
        {"/media/cle", "/run/media/x/USB"});
    row("cd-rom with its label", Mount("/media/cdrom", "iso9660", "/dev/sr0"),
        {"/media/cdrom [disque]"});
    row("network share in lower case",
        Mount("/mnt/nas", "cifs", "//Serveur/Musique") +
            Mount("/mnt/nfs", "nfs4", "Serveur:/Export"),
        {"/mnt/nas //serveur/musique", "/mnt/nfs serveur:/export"});
    row("ram disk the user mounted", Mount("/mnt/ram", "tmpfs", "tmpfs"), {"/mnt/ram []"});
    row("escaped path", Mount("/mnt/ma\\040musique", "ext4", "/dev/sdb1"),
        {"/mnt/ma musique [musique]"});
    row("mounted over", Mount("/mnt/x", "ext4", "/dev/sdb1") + Mount("/mnt/x", "tmpfs", "tmpfs"),
        {"/mnt/x []"});
    row("sorted by path",
        Mount("/mnt/b", "ext4", "/dev/sdb3") + Mount("/", "ext4", "/dev/sda1") +
            Mount("/mnt/a", "ext4", "/dev/sdb4"),
        {"/ [systeme]", "/mnt/a []", "/mnt/b []"});
    row("malformed lines", "garbage\n\n1 2 3\n" + Mount("/", "ext4", "/dev/sda1"), {"/ [systeme]"});
  }

  void volumeList() {
    QFETCH(QString, table);
    QFETCH(QStringList, texts);
    QCOMPARE(Texts(table.toStdString()), texts);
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
    QTest::newRow("a name that only starts alike") << "/mnt/ab"
                                                   << "/";
  }

  void volumeOf() {
    QFETCH(QString, dir);
    QFETCH(QString, volume);
    std::vector<std::string> paths = {"/mnt/a", "/", "/mnt/a/b"};
    QCOMPARE(QString::fromStdString(ui::VolumeOf(paths, dir.toStdString())), volume);
    QCOMPARE(ui::VolumeOf({"/mnt/a"}, "/home"), std::string());
  }
};

QTEST_APPLESS_MAIN(VolumesTest)
#include "volumes_test.moc"
