// The devices of /proc/iomem: which entries claim memory, what nested
// memory takes back from them, and what is malformed.
#include "iomem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysfs_fixture.h"

namespace norvane::winio {
namespace {

// Checks how text in the form of /proc/iomem becomes a list of device ranges, and how that list
// then decides which pages may be read. Parser tests pass text through Devices, which parses,
// merges and strips names so that plain address pairs can be compared; malformed text goes to
// ParseIomem directly for its message. Later tests load from a file, hand hand-made ranges to a
// MemoryMap, and check the sorting of names on which the claims rest.
struct Claimed {
  // Both ends are inclusive, as in the text: fec00000-fec003ff covers 0x400 bytes.
  uint64_t first, last;
  bool operator==(const Claimed&) const = default;
};

// What the devices of text claim, merged.
std::vector<Claimed> Devices(const std::string& text) {
  std::string err;
  std::optional<std::vector<MemoryRange>> devices = ParseIomem(text, &err);
  // EXPECT, not ASSERT, since ASSERT can only be used in a function returning void. A failed parse
  // is recorded here and an empty list returned.
  EXPECT_TRUE(devices) << err;
  std::vector<Claimed> out;
  if (devices)
    for (const MemoryRange& d : MergeRanges(std::move(*devices))) out.push_back({d.first, d.last});
  return out;
}

// A QEMU Q35 guest's, and a cloud machine's, as their kernels write them.
TEST(ParseIomem, DevicesClaimTheirRangesMemoryDoesNot) {
  // The nested bus starts at eec00000, right after eebfffff where the outer one ends, so merging
  // yields the single range c0001000-eecfffff. Reserved only marks: it claims nothing itself, does
  // not hide the device nested in it at de000, and takes nothing back from the Local APIC around
  // it.
  EXPECT_EQ(Devices("00000000-00000fff : Reserved\n"
                    "00001000-0009fbff : System RAM\n"
                    "0009fc00-000fffff : Reserved\n"
                    "  000de000-000defff : AMZNC10C:00\n"
                    "  000f0000-000fffff : System ROM\n"
                    "00100000-bfffffff : System RAM\n"
                    "  01000000-02338eff : Kernel code\n"
                    "  03a82000-03bb4fff : Kernel bss\n"
                    "c0001000-eebfffff : PCI Bus 0000:00\n"
                    "eec00000-febfffff : Reserved\n"
                    "  eec00000-eecfffff : PCI ECAM 0000 [bus 00-00]\n"
                    "    eec00000-eecfffff : PCI Bus 0000:00\n"
                    "fec00000-fec003ff : IOAPIC 0\n"
                    "fed00000-fed003ff : HPET 0\n"
                    "  fed00000-fed003ff : PNP0103:00\n"
                    "fee00000-fee00fff : Local APIC\n"
                    "  fee00000-fee00fff : Reserved\n"
                    "100000000-63fffffff : System RAM\n"
                    "4000000000-7fffffffff : PCI Bus 0000:00\n"
                    "  4000000000-400007ffff : 0000:00:01.0\n"
                    "    4000000000-400007ffff : virtio-pci-modern\n"),
            (std::vector<Claimed>{
                {0xde000, 0xdefff},            // AMZNC10C:00
                {0xc0001000, 0xeecfffff},      // PCI Bus 0000:00, and the ECAM after it
                {0xfec00000, 0xfec003ff},      // IOAPIC 0
                {0xfed00000, 0xfed003ff},      // HPET 0
                {0xfee00000, 0xfee00fff},      // Local APIC, whatever is nested in it
                {0x4000000000, 0x7fffffffff},  // PCI Bus 0000:00
            }));
}

// Each nested memory entry cuts its span out of the parent. Taking 10000000-100fffff,
// 10800000-108fffff and 1ff00000-1fffffff from the second bus leaves two pieces, 10100000-107fffff
// and 10900000-1fefffff. The Reserved half of the first bus stays claimed; only the ROM half goes.
TEST(ParseIomem, MemoryNestedInADeviceIsNotTheDevices) {
  // A laptop's: the BIOS area inside the PCI bus's windows, the ROM in it.
  EXPECT_EQ(Devices("000e0000-000fffff : PCI Bus 0000:00\n"
                    "  000e0000-000effff : Reserved\n"
                    "  000f0000-000fffff : System ROM\n"
                    "10000000-1fffffff : PCI Bus 0000:00\n"
                    "  10000000-100fffff : Video ROM\n"
                    "  10800000-108fffff : ACPI Tables\n"
                    "  1ff00000-1fffffff : System RAM\n"),
            (std::vector<Claimed>{{0xe0000, 0xeffff}, {0x10100000, 0x107fffff}, {0x10900000, 0x1fefffff}}));
  // Memory beside a device, not in it, takes nothing back.
  EXPECT_EQ(Devices("fed00000-fed003ff : HPET 0\nfed00000-fed003ff : System RAM\n"),
            (std::vector<Claimed>{{0xfed00000, 0xfed003ff}}));
}

TEST(ParseIomem, NamesWhatIsMalformed) {
  struct Case {
    // The 17-digit start address is 2^64, one more than uint64_t holds. The all-zero text is well
    // formed line by line, so its message names no line; the kernel shows such zeros to readers
    // without the privilege to see addresses.
    const char* text;
    const char* why;
  } cases[] = {
      {"fed00000-fed003ff HPET 0\n", "line 1: not \"START-END : NAME\""},
      {"00000000-00000fff : Reserved\n fed00000-fed003ff : HPET 0\n", "line 2: an indent of an odd number"},
      {"fed00000-fed003ff : HPET 0\n    fed00000-fed003ff : PNP0103:00\n", "line 2: nested deeper"},
      {"  fed00000-fed003ff : HPET 0\n", "line 1: nested deeper"},
      {"fed003ff-fed00000 : HPET 0\n", "line 1: the range ends before it starts"},
      {"fed00000-fed003gg : HPET 0\n", "line 1: not"},
      {"10000000000000000-1 : x\n", "line 1: not"},
      {"fed00000-fed003ff : HPET\x01\n", "line 1: the name holds a control character"},
      {"00000000-00000000 : System RAM\n00000000-00000000 : PCI Bus 0000:00\n", "every address is zero"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so an earlier message cannot satisfy a later check.
    std::string err;
    EXPECT_FALSE(ParseIomem(c.text, &err)) << c.text;
    // Position 0 means the message must begin with why; the rest of its wording is free.
    EXPECT_EQ(err.find(c.why), 0u) << err;
  }
  std::string many;
  // The <= makes one entry more than the limit. The message below spells the limit out, so
  // changing kMaxIomemEntries means changing it too.
  for (size_t i = 0; i <= kMaxIomemEntries; ++i) many += "fed00000-fed003ff : HPET 0\n";
  std::string err;
  EXPECT_FALSE(ParseIomem(many, &err));
  EXPECT_EQ(err, "more than 16384 entries");
  // Blank lines are skipped, and text without entries parses to an empty list, not a failure.
  EXPECT_EQ(Devices("\n\n"), std::vector<Claimed>{});
}

TEST(ParseIomem, LoadsABoundedFile) {
  test::FakeSysfs dir;
  dir.Write("iomem", "fed00000-fed003ff : HPET 0\n");
  // Blank lines alone parse well, so only the size, one byte over the limit, can get this file
  // refused.
  dir.Write("big", std::string(kMaxIomemBytes + 1, '\n'));
  const std::optional<std::vector<MemoryRange>> devices = LoadIomem(dir.root() + "/iomem");
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].first, 0xfed00000u);
  EXPECT_FALSE(LoadIomem(dir.root() + "/big"));
  EXPECT_FALSE(LoadIomem(dir.root() + "/missing"));
}

// The odd device is eight bytes, 200ffc to 201003, straddling a page boundary: both 0x200000 and
// 0x201000 are refused, while 0x202000 stays readable. Until SetDevices is called no address
// counts as a device's. 0xf0000 is accepted although the map's one range starts at 1 MiB, so the
// refusal of 0xa0000 comes from the PCI Bus range.
TEST(MemoryMapDevices, APageADeviceTouchesIsNeverReadWhole) {
  MemoryMap map({{0x100000, 0x7ffffff, true, "System RAM"}});
  EXPECT_TRUE(map.IsFirmwareMemory(0x200000));
  EXPECT_FALSE(map.TouchesDevice(0, UINT64_MAX)) << "devices not known";
  map.SetDevices(std::vector<MemoryRange>{{0x200ffc, 0x201003, false, "odd"}, {0xa0000, 0xbffff, false, "PCI Bus"}});
  EXPECT_FALSE(map.IsFirmwareMemory(0x200000));
  EXPECT_FALSE(map.IsFirmwareMemory(0x201000));
  EXPECT_TRUE(map.IsFirmwareMemory(0x202000));
  EXPECT_FALSE(map.IsFirmwareMemory(0xa0000)) << "below 1 MiB too";
  EXPECT_TRUE(map.IsFirmwareMemory(0xf0000));
  MemoryMap image = MemoryMap::Everything();
  image.SetDevices(std::vector<MemoryRange>{{0xfed00000, 0xfed003ff, false, "HPET 0"}});
  EXPECT_FALSE(image.IsFirmwareMemory(0xfed00000));
  EXPECT_TRUE(image.IsFirmwareMemory(0xfed01000));
}

// Names match exactly, down to a trailing space, and an unknown or empty one counts as a device,
// so an unfamiliar entry keeps its range from being read as memory.
TEST(ClassifyIomemName, MemoryMarksAndDevices) {
  EXPECT_EQ(ClassifyIomemName("System RAM"), IomemName::kMemory);
  EXPECT_EQ(ClassifyIomemName("ACPI Non-volatile Storage"), IomemName::kMemory);
  EXPECT_EQ(ClassifyIomemName("System ROM"), IomemName::kMemory);
  EXPECT_EQ(ClassifyIomemName("Reserved"), IomemName::kMarking);
  EXPECT_EQ(ClassifyIomemName("reserved"), IomemName::kMarking);
  EXPECT_EQ(ClassifyIomemName("Local APIC"), IomemName::kDevice);
  EXPECT_EQ(ClassifyIomemName("System RAM "), IomemName::kDevice) << "names are taken as they stand";
  EXPECT_EQ(ClassifyIomemName(""), IomemName::kDevice);
}

}  // namespace
}  // namespace norvane::winio
