// Reading the version back from program files: with and without version
// data, of other file types, and damaged in many ways.
#include <elf.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <functional>

#include "version_info.h"

using namespace norvane::version;

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Where the version note's section header and contents lie in a file.
struct NoteLayout {
  qsizetype section_header = -1;
  qsizetype contents = -1;
};

NoteLayout FindNote(const QByteArray& file) {
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.constData(), sizeof eh);
  Elf64_Shdr names;
  std::memcpy(&names, file.constData() + eh.e_shoff + eh.e_shstrndx * eh.e_shentsize, sizeof names);
  for (int i = 0; i < eh.e_shnum; ++i) {
    const qsizetype at = qsizetype(eh.e_shoff + i * eh.e_shentsize);
    Elf64_Shdr sh;
    std::memcpy(&sh, file.constData() + at, sizeof sh);
    if (QByteArray(file.constData() + names.sh_offset + sh.sh_name) == ".note.norvane.version")
      return {at, qsizetype(sh.sh_offset)};
  }
  return {};
}

template <typename T>
void Put(QByteArray& file, qsizetype at, T value) {
  std::memcpy(file.data() + at, &value, sizeof value);
}

}  // namespace

Q_DECLARE_METATYPE(std::function<void(QByteArray&, const NoteLayout&)>)

class VersionTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void VersionTextOfProgramFiles_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::newRow("the program, 1.1.0.8") << NORVANE_PROGRAM << "1.01";
    QTest::newRow("1.300: all 16 bits of the minor number") << FIXTURE_APP_1_300 << "1.300";
    QTest::newRow("2.10") << FIXTURE_APP_2_10 << "2.10";
    QTest::newRow("a library, not an application") << FIXTURE_DLL << "";
    QTest::newRow("no version data") << FIXTURE_PLAIN << "";
    QTest::newRow("no such file") << "/nonexistent/program" << "";
    QTest::newRow("a directory") << "/" << "";
    QTest::newRow("an empty device") << "/dev/null" << "";
  }

  void VersionTextOfProgramFiles() {
    QFETCH(QString, path);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(VersionText(path.toStdString())), text);
  }

  void TheThreeOperations() {
    const std::string program = NORVANE_PROGRAM;
    const uint32_t size = GetFileVersionInfoSize(program);
    QVERIFY(size >= sizeof(FixedFileInfo));
    std::vector<uint8_t> block(size);
    QVERIFY(!GetFileVersionInfo(program, size - 1, block.data()));
    QVERIFY(GetFileVersionInfo(program, size, block.data()));

    QVERIFY(!VerQueryValue(block.data(), "\\StringFileInfo"));
    const std::optional<FixedFileInfo> found = VerQueryValue(block.data(), "\\");
    QVERIFY(found);
    const FixedFileInfo info = *found;
    QCOMPARE(info.dwSignature, kFixedFileInfoSignature);
    QCOMPARE(info.dwFileVersionMS, 0x00010001u);
    QCOMPARE(info.dwFileVersionLS, 0x00000008u);
    QCOMPARE(info.dwFileType, kFileTypeApp);

    QCOMPARE(GetFileVersionInfoSize(FIXTURE_PLAIN), 0u);
    QVERIFY(!GetFileVersionInfo(FIXTURE_PLAIN, 1024, block.data()));
  }

  void DamagedFiles_data() {
    QTest::addColumn<std::function<void(QByteArray&, const NoteLayout&)>>("damage");
    using Damage = std::function<void(QByteArray&, const NoteLayout&)>;
    const auto header = [](auto field, auto value) {
      return Damage([=](QByteArray& f, const NoteLayout&) { Put(f, field, value); });
    };
    QTest::newRow("not ELF") << header(0, uint8_t('X'));
    QTest::newRow("unknown class") << header(EI_CLASS, uint8_t(7));
    QTest::newRow("other byte order") << header(EI_DATA, uint8_t(ELFDATA2MSB));
    QTest::newRow("section headers past the end")
        << header(offsetof(Elf64_Ehdr, e_shoff), uint64_t(1) << 40);
    QTest::newRow("section headers at the top of the address space")
        << header(offsetof(Elf64_Ehdr, e_shoff), ~uint64_t(0) - 16);
    QTest::newRow("too many section headers") << header(offsetof(Elf64_Ehdr, e_shnum), uint16_t(0xFFFF));
    QTest::newRow("extended count, huge")
        << Damage([](QByteArray& f, const NoteLayout&) {
             Put(f, offsetof(Elf64_Ehdr, e_shnum), uint16_t(0));
             Elf64_Ehdr eh;
             std::memcpy(&eh, f.constData(), sizeof eh);
             Put(f, qsizetype(eh.e_shoff + offsetof(Elf64_Shdr, sh_size)), ~uint64_t(0));
           });
    QTest::newRow("section header entries too small")
        << header(offsetof(Elf64_Ehdr, e_shentsize), uint16_t(8));
    const auto section = [](size_t field, uint64_t value) {
      return Damage([=](QByteArray& f, const NoteLayout& n) { Put(f, qsizetype(n.section_header + field), value); });
    };
    QTest::newRow("note section past the end") << section(offsetof(Elf64_Shdr, sh_offset), uint64_t(1) << 40);
    QTest::newRow("note section wraps around")
        << section(offsetof(Elf64_Shdr, sh_offset), ~uint64_t(0) - 8);
    QTest::newRow("note section longer than the file")
        << section(offsetof(Elf64_Shdr, sh_size), uint64_t(1) << 32);
    QTest::newRow("note section cut short") << section(offsetof(Elf64_Shdr, sh_size), uint64_t(20));
    const auto note = [](qsizetype field, uint32_t value) {
      return Damage([=](QByteArray& f, const NoteLayout& n) { Put(f, n.contents + field, value); });
    };
    QTest::newRow("name size huge") << note(0, 0xFFFFFFFF);
    QTest::newRow("descriptor size huge") << note(4, 0xFFFFFFFC);
    QTest::newRow("descriptor shorter than the record") << note(4, 8);
    QTest::newRow("other owner") << note(12, 0x4E524F4E);
    QTest::newRow("other type") << note(8, 2);
    QTest::newRow("wrong record signature") << note(20, 0x12345678);
  }

  void DamagedFiles() {
    QFETCH(std::function<void(QByteArray&, const NoteLayout&)>, damage);
    QByteArray file = ReadAll(FIXTURE_APP_1_300);
    const NoteLayout layout = FindNote(file);
    QVERIFY(layout.section_header > 0 && layout.contents > 0);
    damage(file, layout);
    QCOMPARE(VersionOf(file), QString());
  }

  // Cut anywhere or with any one byte of its headers and note changed, a
  // file must never crash the reader; it reads the version or nothing.
  void EveryTruncationAndHeaderByte() {
    const QByteArray file = ReadAll(FIXTURE_APP_1_300);
    const NoteLayout layout = FindNote(file);
    QVERIFY(layout.contents > 0);
    QCOMPARE(VersionOf(file), QString("1.300"));

    for (qsizetype n = 0; n < file.size(); n += 61) QCOMPARE(VersionOf(file.left(n)), QString());

    Elf64_Ehdr eh;
    std::memcpy(&eh, file.constData(), sizeof eh);
    QList<std::pair<qsizetype, qsizetype>> ranges = {
        {0, qsizetype(sizeof eh)},
        {qsizetype(eh.e_shoff), qsizetype(eh.e_shnum) * eh.e_shentsize},
        {layout.contents, 20}};
    for (const auto& [start, length] : ranges) {
      for (qsizetype at = start; at < start + length; ++at) {
        for (const uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)}) {
          QByteArray damaged = file;
          damaged[at] = char(value);
          const QString text = VersionOf(damaged);
          if (text != "" && text != "1.300") QFAIL(qPrintable(QString("byte %1 = %2 gave %3").arg(at).arg(value).arg(text)));
        }
      }
    }
  }

 private:
  QString VersionOf(const QByteArray& contents) {
    const QString path = dir_.filePath("program");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return "<cannot write>";
    f.write(contents);
    f.close();
    return QString::fromStdString(VersionText(path.toStdString()));
  }

  QTemporaryDir dir_;
};

QTEST_APPLESS_MAIN(VersionTest)
#include "version_test.moc"
