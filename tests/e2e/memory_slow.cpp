// norvane-helper-slow, a helper for the end-to-end runs that answers slowly:
// norvane-helper-image (memory_image.cpp, built here as OpenImageMemory),
// with every read of memory it serves held back NORVANE_HELPER_DELAY_MS
// milliseconds (4500 unless set).  Reads made before the helper gives up its
// rights (its walk of the tables) are not held back, so its Hello comes at
// once; main.cpp marks itself not dumpable right after that walk, which is
// what tells the two apart.
#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "helper_memory.h"

namespace norvane::winio::helper {

HelperMemory OpenImageMemory();

namespace {

int DelayMs() {
  const char* text = std::getenv("NORVANE_HELPER_DELAY_MS");
  if (!text || !*text) return 4500;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > 600000) return 4500;
  return static_cast<int>(value);
}

class SlowSource : public PageSource {
 public:
  SlowSource(std::unique_ptr<PageSource> inner, int delay_ms) : inner_(std::move(inner)), delay_ms_(delay_ms) {}

  int ReadPage(uint64_t address, uint8_t* out) override {
    Wait();
    return inner_->ReadPage(address, out);
  }
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override {
    Wait();
    return inner_->ReadExact(address, out, n);
  }
  std::optional<RsdpPointer> FirmwareRsdp() override { return inner_->FirmwareRsdp(); }
  MemoryMap Map() override { return inner_->Map(); }
  std::string Name() const override { return inner_->Name(); }
  std::optional<ClosedMemory> MemoryClosed() const override { return inner_->MemoryClosed(); }
  std::optional<TableList> KernelTableList() override { return inner_->KernelTableList(); }
  bool TableCopy(const std::string& signature, int instance, size_t max, std::vector<uint8_t>* out,
                 int* error) override {
    return inner_->TableCopy(signature, instance, max, out, error);
  }

 private:
  void Wait() const {
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) return;  // still walking the tables
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
  }

  std::unique_ptr<PageSource> inner_;
  int delay_ms_;
};

}  // namespace

HelperMemory OpenHelperMemory() {
  HelperMemory memory = OpenImageMemory();
  if (memory.source) memory.source = std::make_unique<SlowSource>(std::move(memory.source), DelayMs());
  return memory;
}

}  // namespace norvane::winio::helper
