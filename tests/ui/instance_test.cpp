// The single-instance guard between real processes: a second copy is
// refused with its message while the first runs, and runs once the first
// has ended, however it ended.
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <cstdio>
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
  // Returns once the child has printed its line, which it does after trying for the lock, so the
  // lock's state is settled by then. With no output within 10 seconds the answer stays empty and
  // matches no expected text.
  explicit Holder(const QStringList& args) {
    process_.start(INSTANCE_HOLDER, args);
    if (process_.waitForReadyRead(10000)) answer_ = process_.readLine().trimmed();
  }
  ~Holder() { End(); }
  QByteArray answer() const { return answer_; }
  // Closing the write channel gives the child end of file on stdin, so it leaves its read loop and
  // returns from main, destroying its guard in the normal way. A second call, such as the
  // destructor's after an explicit End(), finds no process and does nothing.
  void End() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    process_.waitForFinished(10000);
  }
  // On Unix this sends SIGKILL, so the child runs no destructor and cannot release anything
  // itself. The wait makes sure it is gone before the next check.
  void Kill() {
    process_.kill();
    process_.waitForFinished(10000);
  }

 private:
  QProcess process_;
  QByteArray answer_;
};

// Where another user could create names on the way to dir (a directory
// such as /tmp that others may write to), or empty when nowhere.
std::string SharedPlaceOnTheWay(const std::string& dir) {
  // Cuts the path back one component per round: "/a/b/c" gives "/a/b/c", "/a/b", "/a", and then
  // rfind finds the leading slash at 0 and the loop ends. dir has to be absolute for that, and the
  // root itself is checked after the loop.
  for (size_t end = dir.size(); end > 0; end = dir.rfind('/', end - 1)) {
    const std::string part = dir.substr(0, end);
    struct stat st {};
    // lstat looks at a link itself, not at its target. On Linux a link's mode is 0777, so a link
    // on the way counts as a shared place too. A part that cannot be examined gives a non-empty
    // result, so it is never taken for private.
    if (::lstat(part.c_str(), &st) != 0) return part + ": cannot be looked at";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return part;
    if (end == 0) break;
  }
  struct stat root {};
  if (::lstat("/", &root) == 0 && (root.st_mode & (S_IWGRP | S_IWOTH))) return "/";
  return {};
}

// PrivateLockDirectory() as user uid (group gid), in a child process,
// with what is wrong with it: "<dir>|<shared place or empty>".
std::string LockDirectoryOf(uid_t uid, gid_t gid) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  // Giving up root cannot be undone once the saved ids are changed as well, so a child does it and
  // the test process keeps its own identity. The result comes back through the pipe.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    // The order matters: groups first, then the group id, and the user id last, since a process
    // that has left root may no longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      // This text has no '|', so the caller's search for the separator fails and the text itself
      // is shown as the reason. The same goes for "no pipe" above.
      out = "cannot become the user";
    } else {
      const std::string dir = PrivateLockDirectory();
      out = dir + "|" + (dir.empty() ? std::string() : SharedPlaceOnTheWay(dir));
    }
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its own write end by now. With it open, read would never report end of
  // file after the child exits, and the loop below would hang.
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

// The process id keeps test runs going on at the same time from refusing each other: process 4321
// gets "NorvaneGuardTest-4321-end". Call it in the test process and pass the result on, as a child
// would build a different name.
std::string UniqueName(const char* what) {
  return "NorvaneGuardTest-" + std::to_string(::getpid()) + "-" + what;
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for its namesake and cleanupTestCase runs once after the last test.
class InstanceTest : public QObject {
  Q_OBJECT

 private slots:
  // Leaves no lock files of its own names behind.
  void cleanupTestCase() {
    // These are the names that tests lock in the user's own lock directory, so a new UniqueName()
    // there belongs in this list. Tests that lock inside a QTemporaryDir need no entry, since the
    // directory is removed with its contents.
    for (const char* what : {"end", "kill", "run", "own-place"})
      ::unlink((PrivateLockDirectory() + "/" + UniqueName(what) + ".lock").c_str());
  }

  void SecondProcessIsRefusedUntilTheFirstEnds() {
    const std::string name = UniqueName("end");
    auto first = std::make_unique<Holder>(QStringList{QString::fromStdString(name)});
    QCOMPARE(first->answer(), QByteArray("held"));
    // The guard here is a temporary that ends with the statement, so this check leaves nothing
    // behind that could disturb the next one.
    QCOMPARE(SingleInstance(name).state(), SingleInstance::State::kBusy);
    QCOMPARE(Holder({QString::fromStdString(name)}).answer(), QByteArray("busy"));
    first->End();
    // End() has waited for the child to exit, so this does not race with the release of the lock.
    QCOMPARE(SingleInstance(name).state(), SingleInstance::State::kHeld);
  }

  void KilledHolderLeavesNoStaleLock() {
    const std::string name = UniqueName("kill");
    Holder first({QString::fromStdString(name)});
    QCOMPARE(first.answer(), QByteArray("held"));
    first.Kill();
    // A guard that relied on its holder to clean up would answer "busy" here.
    QCOMPARE(Holder({QString::fromStdString(name)}).answer(), QByteArray("held"));
  }

  void SecondCopyOfTheProgramShowsItsMessage() {
    const std::string name = UniqueName("run");
    auto first = std::make_unique<Holder>(QStringList{QString::fromStdString(name)});
    QCOMPARE(first->answer(), QByteArray("held"));

    FakeMemory memory;
    BuildExampleMachine(memory);
    {
      // The watcher has to exist before RunProgram, because the message box blocks until something
      // closes it. The block ends its life before the second run, which has a watcher of its own.
      ModalWatcher watcher;
      QCOMPARE(norvane::ui::RunProgram(memory, name), 0);
      QCOMPARE(watcher.boxes.size(), 1);
      const auto& box = watcher.boxes[0];
      QCOMPARE(box.caption, QString("Message"));
      QCOMPARE(box.text, QString("This program already opened!"));
      QVERIFY(box.informative.isEmpty());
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
    // The same FakeMemory served the refused run, which left the count at 0, so this one init
    // belongs to the second run.
    QCOMPARE(memory.inits, 1);
    QCOMPARE(memory.shutdowns, 1);
  }

  void LockDirectoryIsPrivate() {
    const std::string dir = PrivateLockDirectory();
    QVERIFY(!dir.empty());
    QVERIFY(IsPrivateDirectory(dir, ::getuid()));
  }

  // Never a directory where another user can create names first (/tmp):
  // for this user, and, when the tests run as root, for users without a
  // login session or a usable home (nobody's is /nonexistent; uid 54321 has
  // no entry in the user database), whom only a shared place could serve.
  void LockDirectoryIsNeverInASharedPlace() {
    const std::string own = PrivateLockDirectory();
    QVERIFY(!own.empty());
    QCOMPARE(SharedPlaceOnTheWay(own), std::string());
    // The check of this user's own directory has already been made at this point; only the part
    // that changes user is skipped.
    if (::geteuid() != 0) QSKIP("other users' lock directories need root");
    for (const uid_t uid : {uid_t{65534}, uid_t{54321}}) {
      const std::string got = LockDirectoryOf(uid, 65534);
      QVERIFY2(got.find('|') != std::string::npos, got.c_str());
      // Splits at the first '|': "/x/y|/x" gives dir "/x/y" and shared "/x". A bare "|" means that
      // no directory was found for the user, which passes, since having none is better than having
      // a shared one.
      const std::string dir = got.substr(0, got.find('|'));
      const std::string shared = got.substr(got.find('|') + 1);
      QVERIFY2(shared.empty(), (dir + " lies in " + shared).c_str());
      // rfind with position 0 can match only at the start, so this is a test for a prefix:
      // "/tmp/a" is refused, while "/home/tmp" is not.
      QVERIFY2(dir.rfind("/tmp", 0) != 0 && dir.rfind("/var/tmp", 0) != 0, dir.c_str());
    }
  }

  void OnlyPrivateDirectoriesAreTrusted() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const std::string base = tmp.path().toStdString();
    const std::string dir = base + "/private";
    QCOMPARE(::mkdir(dir.c_str(), 0700), 0);
    std::string why;
    QVERIFY(IsPrivateDirectory(dir, ::getuid(), &why));
    QVERIFY(!IsPrivateDirectory(dir, ::getuid() + 1, &why));  // someone else's
    QCOMPARE(why, "it belongs to user " + std::to_string(::getuid()) + ", not to user " +
                      std::to_string(::getuid() + 1));

    // The link leads to the directory that was accepted above, so being a link is the only thing
    // left to refuse it for.
    const std::string link = base + "/link";
    QCOMPARE(::symlink(dir.c_str(), link.c_str()), 0);
    QVERIFY(!IsPrivateDirectory(link, ::getuid(), &why));
    QCOMPARE(why, std::string("it is a symbolic link, not a directory"));

    const std::string file = base + "/file";
    // The temporary QFile creates the empty file and closes it at the end of the statement.
    QVERIFY(QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly));
    QVERIFY(!IsPrivateDirectory(file, ::getuid(), &why));
    QCOMPARE(why, std::string("it is not a directory"));

    // The owner has full access in each of these, so only the other bits can cause the refusal:
    // group access alone, search alone for others, full access for others, and a /tmp-like mode
    // with the sticky bit, which does not excuse it.
    for (const mode_t mode : {0750, 0701, 0707, 01777}) {
      QCOMPARE(::chmod(dir.c_str(), mode), 0);
      QVERIFY(!IsPrivateDirectory(dir, ::getuid(), &why));
      char octal[8];
      std::snprintf(octal, sizeof octal, "%04o", unsigned(mode));
      QCOMPARE(why, "other users may use it (mode " + std::string(octal) +
                        "; chmod 700 makes it private)");
    }
    // With the mode put back the same directory is usable again, which shows that the refusals
    // came from the mode alone.
    QCOMPARE(::chmod(dir.c_str(), 0700), 0);
    QCOMPARE(SingleInstance("x", dir).state(), SingleInstance::State::kHeld);

    QVERIFY(!IsPrivateDirectory(base + "/missing", ::getuid(), &why));
    QCOMPARE(why, std::string("No such file or directory"));
  }

  // Every way the lock can fail to be taken, other than another copy
  // holding it: the state says so and the reason names what is wrong.
  void LockFailuresAreNotABusyLock_data() {
    // The setup word selects the branches in the test below, and error is the whole text expected
    // from the guard, without the "failed: " that the holder puts before it.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");
    QTest::newRow("no directory") << "none" << "no directory given";
    QTest::newRow("missing directory") << "missing" << "No such file or directory";
    QTest::newRow("open to others") << "open" << "other users may use it (mode 0755; chmod 700 makes it private)";
    QTest::newRow("a link to a directory") << "link" << "it is a symbolic link, not a directory";
    QTest::newRow("lock file is a link") << "lock-link" << "cannot open x.lock: it is a symbolic link";
    QTest::newRow("lock file is a directory") << "lock-dir" << "cannot open x.lock: Is a directory";
    QTest::newRow("lock file is a pipe") << "lock-fifo" << "cannot use x.lock: it is not a regular file";
  }

  void LockFailuresAreNotABusyLock() {
    QFETCH(QString, setup);
    QFETCH(QString, error);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const std::string dir = tmp.path().toStdString() + "/d";
    std::string given = dir;
    // Only given becomes empty; dir keeps its value for the paths built below. The holder still
    // receives the empty string as a second argument, so argc is 3 and it does not turn to the
    // user's lock directory.
    if (setup == "none") given.clear();
    if (setup != "missing" && setup != "none") QCOMPARE(::mkdir(dir.c_str(), 0700), 0);
    // Done with chmod because the umask can take bits away from the mode given to mkdir, but not
    // from this one.
    if (setup == "open") QCOMPARE(::chmod(dir.c_str(), 0755), 0);
    if (setup == "link") {
      given = tmp.path().toStdString() + "/to-d";
      QCOMPARE(::symlink(dir.c_str(), given.c_str()), 0);
    }
    const std::string lock = dir + "/x.lock";
    // The link's target does not exist, so an open that followed the link and created the file
    // would leave "elsewhere" behind, which the last check looks for.
    if (setup == "lock-link") QCOMPARE(::symlink((dir + "/elsewhere").c_str(), lock.c_str()), 0);
    if (setup == "lock-dir") QCOMPARE(::mkdir(lock.c_str(), 0700), 0);
    if (setup == "lock-fifo") QCOMPARE(::mkfifo(lock.c_str(), 0600), 0);

    const SingleInstance guard("x", given);
    QCOMPARE(guard.state(), SingleInstance::State::kFailed);
    QVERIFY(!guard.acquired());
    QCOMPARE(guard.directory(), given);
    QCOMPARE(QString::fromStdString(guard.error()), error);
    // The same from another process.
    QCOMPARE(Holder({"x", QString::fromStdString(given)}).answer(), ("failed: " + error).toUtf8());
    QVERIFY(!QFile::exists(QString::fromStdString(dir + "/elsewhere")));
  }

  void UnusableLockDirectoryIsReportedNotAsAnotherCopy_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("open to others") << "open" << "other users may use it (mode 0755; chmod 700 makes it private)";
    QTest::newRow("missing") << "missing" << "No such file or directory";
    QTest::newRow("lock file cannot be opened") << "lock-dir" << "cannot open NorvaneRunOnceCheck.lock: Is a directory";
  }

  void UnusableLockDirectoryIsReportedNotAsAnotherCopy() {
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The space in the name shows that the path reaches the message whole, between its quotes.
    const QString dir = tmp.filePath("lock dir");
    if (setup != "missing") QVERIFY(QDir().mkdir(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (setup == "open") QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    // A directory sits where the lock file would go. Its name is the program's instance name plus
    // ".lock", so it has to change along with kInstanceName.
    if (setup == "lock-dir") QVERIFY(QDir(dir).mkdir("NorvaneRunOnceCheck.lock"));

    FakeMemory memory;
    BuildExampleMachine(memory);
    ModalWatcher watcher;
    // The refused run returns 0 here too, so only the box and the init count tell it from a normal
    // one.
    QCOMPARE(norvane::ui::RunProgram(memory, norvane::ui::kInstanceName, dir.toStdString()), 0);
    QCOMPARE(watcher.boxes.size(), 1);
    const auto& box = watcher.boxes[0];
    QCOMPARE(box.caption, QString("ERROR"));
    QCOMPARE(box.text, "Cannot use the lock directory \"" + dir + "\": " + reason);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList({"OK"}));
    QVERIFY(!box.has_owner);  // the system box: there is no window yet
    QCOMPARE(memory.inits, 0);  // stopped before the window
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
    // The guard above was a temporary and is already gone, so the file is expected to outlast the
    // lock. Masking with 0777 drops the file type and leaves the permission bits.
    struct stat st {};
    QCOMPARE(::stat((dir + "/own.lock").c_str(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
  }

  // A test run's own place (NORVANE_LOCK_DIR): a copy the user has open
  // elsewhere does not count, and the place is trusted only when private.
  void TestsLockPlaceIsTheirOwnAndOnlyWhenPrivate() {
    const QByteArray before = qgetenv("NORVANE_LOCK_DIR");
    // qgetenv gives an empty array both for an unset variable and for an empty one, so this flag
    // is needed to restore the right one of the two at the end.
    const bool had = qEnvironmentVariableIsSet("NORVANE_LOCK_DIR");
    qunsetenv("NORVANE_LOCK_DIR");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const std::string own = tmp.path().toStdString() + "/own";
    QCOMPARE(::mkdir(own.c_str(), 0700), 0);

    // The user's copy, in the user's own lock directory.
    const std::string name = UniqueName("own-place");
    // Started while the variable is unset: a child takes over the environment as it is at its
    // start, so this one locks in the user's own directory and keeps that lock through the rest of
    // the test.
    Holder users({QString::fromStdString(name)});
    QCOMPARE(users.answer(), QByteArray("held"));

    qputenv("NORVANE_LOCK_DIR", QByteArray::fromStdString(own));
    QCOMPARE(PrivateLockDirectory(), own);
    {
      // The name is the one that users still holds, so kHeld shows that the two places do not
      // affect each other. The Holder below inherits the variable and meets this guard instead.
      const SingleInstance test_run(name);
      QCOMPARE(test_run.state(), SingleInstance::State::kHeld);
      QCOMPARE(test_run.directory(), own);
      QCOMPARE(Holder({QString::fromStdString(name)}).answer(), QByteArray("busy"));
    }

    struct Case {
      const char* what;
      std::string dir;
      std::string why;
    };
    const std::string open = tmp.path().toStdString() + "/open";
    QCOMPARE(::mkdir(open.c_str(), 0755), 0);
    const std::string link = tmp.path().toStdString() + "/link";
    QCOMPARE(::symlink(own.c_str(), link.c_str()), 0);
    const std::string missing = tmp.path().toStdString() + "/missing";
    const Case cases[] = {
        {"open to others", open, "other users may use it (mode 0755; chmod 700 makes it private)"},
        {"a link", link, "it is a symbolic link, not a directory"},
        {"missing, and not made", missing, "No such file or directory"},
    };
    for (const Case& c : cases) {
      qputenv("NORVANE_LOCK_DIR", QByteArray::fromStdString(c.dir));
      std::string tried, why;
      // An unusable place must give an empty result with the reason, not a quiet return to the
      // user's own directory. There the guard below would find the name taken by users and report
      // kBusy instead of kFailed.
      QVERIFY2(PrivateLockDirectory(&tried, &why).empty(), c.what);
      QCOMPARE(tried, c.dir);
      QCOMPARE(why, c.why);
      const SingleInstance refused(name);
      QCOMPARE(refused.state(), SingleInstance::State::kFailed);
      QCOMPARE(refused.error(), c.why);
    }
    QVERIFY(!QFile::exists(QString::fromStdString(missing)));
    if (had) qputenv("NORVANE_LOCK_DIR", before);
    else qunsetenv("NORVANE_LOCK_DIR");
  }

  void LocksInDifferentDirectoriesAreIndependent() {
    QTemporaryDir tmp;
    const std::string a = tmp.path().toStdString() + "/a";
    const std::string b = tmp.path().toStdString() + "/b";
    QCOMPARE(::mkdir(a.c_str(), 0700), 0);
    QCOMPARE(::mkdir(b.c_str(), 0700), 0);
    // in_a lives to the end of the test, so its lock is still held when the same name is tried in
    // both directories.
    Holder in_a({"same", QString::fromStdString(a)});
    QCOMPARE(in_a.answer(), QByteArray("held"));
    QCOMPARE(Holder({"same", QString::fromStdString(a)}).answer(), QByteArray("busy"));
    QCOMPARE(Holder({"same", QString::fromStdString(b)}).answer(), QByteArray("held"));
  }
};

// The class is declared in a .cpp file, so the moc output with its meta-object code has to be
// included after it; without that the program would not link.
NORVANE_UI_TEST_MAIN(InstanceTest)
#include "instance_test.moc"
