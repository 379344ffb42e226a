// The single-instance guard between real processes: a second copy is
// refused with its message while the first runs, and runs once the first
// has ended, however it ended.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "fake_memory.h"
#include "modal_watcher.h"
#include "program.h"
#include "single_instance.h"
#include "ui_helpers.h"
#include "ui_test_main.h"

using norvane::test::BuildExampleMachine;
using norvane::test::FakeMemory;
using norvane::test::ModalWatcher;
using norvane::test::WhenMainWindowShown;
using norvane::platform::IsPrivateDirectory;
using norvane::platform::PrivateLockDirectory;
using norvane::platform::SingleInstance;

namespace {

// Another process holding (or trying to take) a lock.
class Holder {
 public:
  explicit Holder(const QStringList& args) {
    process_.start(INSTANCE_HOLDER, args);
    if (process_.waitForReadyRead(10000)) answer_ = process_.readLine().trimmed();
  }
  ~Holder() { End(); }
  QByteArray answer() const { return answer_; }
  void End() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    process_.waitForFinished(10000);
  }
  void Kill() {
    process_.kill();
    process_.waitForFinished(10000);
  }

 private:
  QProcess process_;
  QByteArray answer_;
};

std::string UniqueName(const char* what) {
  return "NorvaneGuardTest-" + std::to_string(::getpid()) + "-" + what;
}

}  // namespace

class InstanceTest : public QObject {
  Q_OBJECT

 private slots:
  // Leaves no lock files of its own names behind.
  void cleanupTestCase() {
    for (const char* what : {"end", "kill", "run"})
      ::unlink((PrivateLockDirectory() + "/" + UniqueName(what) + ".lock").c_str());
  }

  void SecondProcessIsRefusedUntilTheFirstEnds() {
    const std::string name = UniqueName("end");
    auto first = std::make_unique<Holder>(QStringList{QString::fromStdString(name)});
    QCOMPARE(first->answer(), QByteArray("held"));
    QCOMPARE(SingleInstance(name).acquired(), false);
    QCOMPARE(Holder({QString::fromStdString(name)}).answer(), QByteArray("busy"));
    first->End();
    QCOMPARE(SingleInstance(name).acquired(), true);
  }

  void KilledHolderLeavesNoStaleLock() {
    const std::string name = UniqueName("kill");
    Holder first({QString::fromStdString(name)});
    QCOMPARE(first.answer(), QByteArray("held"));
    first.Kill();
    QCOMPARE(Holder({QString::fromStdString(name)}).answer(), QByteArray("held"));
  }

  void SecondCopyOfTheProgramShowsItsMessage() {
    const std::string name = UniqueName("run");
    auto first = std::make_unique<Holder>(QStringList{QString::fromStdString(name)});
    QCOMPARE(first->answer(), QByteArray("held"));

    FakeMemory memory;
    BuildExampleMachine(memory);
    {
      ModalWatcher watcher;
      QCOMPARE(norvane::ui::RunProgram(memory, name), 0);
      QCOMPARE(watcher.boxes.size(), 1);
      const auto& box = watcher.boxes[0];
      QCOMPARE(box.caption, QString("Message"));
      QCOMPARE(box.text, QString("This program already opened!"));
      QCOMPARE(box.icon, QMessageBox::Critical);
      QCOMPARE(box.buttons, QStringList({"OK"}));
      QVERIFY(!box.has_owner);
      QCOMPARE(memory.inits, 0);  // stopped before the window
    }

    // Once the first copy has ended, the next one runs normally.
    first->End();
    bool shown = false;
    WhenMainWindowShown closer([&](norvane::ui::TForm1* form) {
      shown = true;
      form->close();
    });
    ModalWatcher watcher;
    QCOMPARE(norvane::ui::RunProgram(memory, name), 0);
    QVERIFY(shown);
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(memory.inits, 1);
    QCOMPARE(memory.shutdowns, 1);
  }

  void LockDirectoryIsPrivate() {
    const std::string dir = PrivateLockDirectory();
    QVERIFY(!dir.empty());
    QVERIFY(IsPrivateDirectory(dir, ::getuid()));
  }

  void OnlyPrivateDirectoriesAreTrusted() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const std::string base = tmp.path().toStdString();
    const std::string dir = base + "/private";
    QCOMPARE(::mkdir(dir.c_str(), 0700), 0);
    QVERIFY(IsPrivateDirectory(dir, ::getuid()));
    QVERIFY(!IsPrivateDirectory(dir, ::getuid() + 1));  // someone else's

    const std::string link = base + "/link";
    QCOMPARE(::symlink(dir.c_str(), link.c_str()), 0);
    QVERIFY(!IsPrivateDirectory(link, ::getuid()));
    QVERIFY(!SingleInstance("x", link).acquired());

    QCOMPARE(::chmod(dir.c_str(), 0750), 0);
    QVERIFY(!IsPrivateDirectory(dir, ::getuid()));
    QVERIFY(!SingleInstance("x", dir).acquired());
    QCOMPARE(::chmod(dir.c_str(), 0701), 0);
    QVERIFY(!IsPrivateDirectory(dir, ::getuid()));
    QCOMPARE(::chmod(dir.c_str(), 0700), 0);
    QVERIFY(SingleInstance("x", dir).acquired());

    QVERIFY(!IsPrivateDirectory(base + "/missing", ::getuid()));
    QVERIFY(!SingleInstance("x", "").acquired());
  }

  void LockFileIsNotFollowedThroughALink() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const std::string dir = tmp.path().toStdString() + "/d";
    QCOMPARE(::mkdir(dir.c_str(), 0700), 0);
    const std::string target = tmp.path().toStdString() + "/elsewhere";
    QCOMPARE(::symlink(target.c_str(), (dir + "/trap.lock").c_str()), 0);
    QVERIFY(!SingleInstance("trap", dir).acquired());
    QVERIFY(!QFile::exists(QString::fromStdString(target)));

    // The lock file is the user's alone.
    QVERIFY(SingleInstance("own", dir).acquired());
    struct stat st {};
    QCOMPARE(::stat((dir + "/own.lock").c_str(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
  }

  void LocksInDifferentDirectoriesAreIndependent() {
    QTemporaryDir tmp;
    const std::string a = tmp.path().toStdString() + "/a";
    const std::string b = tmp.path().toStdString() + "/b";
    QCOMPARE(::mkdir(a.c_str(), 0700), 0);
    QCOMPARE(::mkdir(b.c_str(), 0700), 0);
    Holder in_a({"same", QString::fromStdString(a)});
    QCOMPARE(in_a.answer(), QByteArray("held"));
    QCOMPARE(Holder({"same", QString::fromStdString(a)}).answer(), QByteArray("busy"));
    QCOMPARE(Holder({"same", QString::fromStdString(b)}).answer(), QByteArray("held"));
  }
};

NORVANE_UI_TEST_MAIN(InstanceTest)
#include "instance_test.moc"
