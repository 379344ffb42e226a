// Start-up time: from starting the process to the main window being shown
// and idle (its event loop about to wait), for Norvane over a memory image
// with full RSDT and XSDT, beside a bare Qt main window in the same run.
//
// Each iteration starts this program twice more as a child, once in each
// mode, alternately; the child reports the monotonic clock at its first
// idle moment with a visible window, then closes it.  The reported time is
// Norvane's; the counters give both medians and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMainWindow>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "discovery.h"
#include "winio_memory.h"
#include "program.h"

extern char** environ;

namespace {

constexpr char kChildFlag[] = "--startup-child=";

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int CountItems(const QTreeWidgetItem* item) {
  int n = 1;
  for (int i = 0; i < item->childCount(); ++i) n += CountItems(item->child(i));
  return n;
}

// ---- The child: one start-up, reported on stdout. ----

// Calls report once, the first time the event loop is about to wait while
// a window of the given kind is shown.
template <typename Window, typename Report>
void WhenIdleWithWindow(Report report) {
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                   qApp, [report] {
                     static bool done = false;
                     if (done) return;
                     if (QApplication::activeModalWidget()) {  // a message box: start-up failed
                       std::puts("failed");
                       std::fflush(stdout);
                       std::_Exit(1);
                     }
                     for (QWidget* w : QApplication::topLevelWidgets()) {
                       auto* window = qobject_cast<Window*>(w);
                       if (!window || !window->isVisible()) continue;
                       done = true;
                       report(window);
                       window->close();
                       return;
                     }
                   });
}

int RunChild(const std::string& mode, int argc, char** argv) {
  if (mode == "norvane") {
    norvane::ui::Application app(argc, argv);
    norvane::WinIoMemory memory;
    WhenIdleWithWindow<norvane::ui::TForm1>([](norvane::ui::TForm1* form) {
      const int64_t now = NowNs();
      std::printf("idle %lld %d\n", static_cast<long long>(now),
                  CountItems(form->TreeView1()->topLevelItem(0)));
      std::fflush(stdout);
    });
    return norvane::ui::RunProgram(memory, "NorvaneStartupBench");
  }
  QApplication app(argc, argv);
  QMainWindow window;
  window.resize(457, 375);
  WhenIdleWithWindow<QMainWindow>([](QMainWindow*) {
    std::printf("idle %lld 0\n", static_cast<long long>(NowNs()));
    std::fflush(stdout);
  });
  window.show();
  return QApplication::exec();
}

// ---- The memory image: an RSDP, and an RSDT and an XSDT of 100 entries. ----

class Image {
 public:
  explicit Image(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
  ~Image() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0 && ok_; }
  void Bytes(uint64_t at, const void* data, size_t n) {
    ok_ = ok_ && ::pwrite(fd_, data, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  }
  void Text(uint64_t at, const char* s) { Bytes(at, s, std::strlen(s)); }
  template <typename T>
  void Put(uint64_t at, T v) {
    Bytes(at, &v, sizeof v);
  }

 private:
  int fd_;
  bool ok_ = true;
};

bool WriteFullImage(const std::string& path) {
  constexpr uint32_t kRsdt = 0x100000, kXsdt = 0x101000, kTables = 0x110000;
  constexpr uint32_t kFacs = 0x120000, kDsdt = 0x121000;
  const uint32_t n = norvane::kMaxTableEntries;
  Image image(path);
  image.Text(0xF6A10, "RSD PTR ");
  image.Text(0xF6A19, "BENCH ");
  image.Put<uint8_t>(0xF6A1F, 2);
  image.Put<uint32_t>(0xF6A20, kRsdt);
  image.Put<uint32_t>(0xF6A24, 36);
  image.Put<uint64_t>(0xF6A28, kXsdt);
  image.Text(kRsdt, "RSDT");
  image.Put<uint32_t>(kRsdt + 4, 36 + 4 * n);
  image.Text(kXsdt, "XSDT");
  image.Put<uint32_t>(kXsdt + 4, 36 + 8 * n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t table = kTables + 0x100 * i;
    image.Text(table, i == 0 ? "FACP" : "SSDT");
    image.Put<uint32_t>(kRsdt + 36 + 4 * i, table);
    image.Put<uint64_t>(kXsdt + 36 + 8 * i, table);
  }
  image.Put<uint32_t>(kTables + 36, kFacs);
  image.Put<uint32_t>(kTables + 40, kDsdt);
  image.Text(kFacs, "FACS");
  image.Text(kDsdt, "DSDT");
  return image.ok();
}

// ---- The parent: starting children and timing them. ----

struct Sample {
  double seconds = 0;
  int nodes = 0;
};

std::string g_image;

bool StartChild(const char* mode, Sample* sample) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    if (var.rfind("QT_QPA_PLATFORM=", 0) == 0 || var.rfind("LD_LIBRARY_PATH=", 0) == 0 ||
        var.rfind("NORVANE_MEMORY_IMAGE=", 0) == 0)
      continue;
    env_text.push_back(var);
  }
  env_text.push_back("QT_QPA_PLATFORM=offscreen");
  env_text.push_back(std::string("LD_LIBRARY_PATH=") + WINIO_IMAGE_DIR);
  env_text.push_back("NORVANE_MEMORY_IMAGE=" + g_image);
  std::vector<char*> envp;
  for (std::string& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string flag = std::string(kChildFlag) + mode;
  char* argv[] = {self.data(), flag.data(), nullptr};

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  pid_t pid = -1;
  const int64_t start = NowNs();
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return false;
  }

  std::string line;
  char buffer[256];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) line.append(buffer, got);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  long long idle = 0;
  if (std::sscanf(line.c_str(), "idle %lld %d", &idle, &sample->nodes) != 2) return false;
  sample->seconds = static_cast<double>(idle - start) / 1e9;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_StartupToIdleWindow(benchmark::State& state) {
  std::vector<double> norvane, bare;
  int nodes = 0;
  for (auto _ : state) {
    Sample bare_run, norvane_run;
    if (!StartChild("bare", &bare_run) || !StartChild("norvane", &norvane_run)) {
      state.SkipWithError("a child did not reach an idle window");
      return;
    }
    bare.push_back(bare_run.seconds);
    norvane.push_back(norvane_run.seconds);
    nodes = norvane_run.nodes;
    state.SetIterationTime(norvane_run.seconds);
  }
  state.counters["norvane_ms"] = Median(norvane) * 1e3;
  state.counters["bare_qt_ms"] = Median(bare) * 1e3;
  state.counters["ratio"] = Median(norvane) / Median(bare);
  state.counters["tree_nodes"] = nodes;
}
BENCHMARK(BM_StartupToIdleWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], kChildFlag, sizeof kChildFlag - 1) == 0)
    return RunChild(argv[1] + sizeof kChildFlag - 1, argc, argv);

  char dir[] = "/tmp/norvane-startup-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  g_image = std::string(dir) + "/memory.img";
  if (!WriteFullImage(g_image)) {
    std::fprintf(stderr, "cannot write the memory image %s\n", g_image.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
