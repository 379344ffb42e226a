/*
 * Pins down which 4 KiB pages a memory map counts as firmware memory: those below 1 MiB whatever
 * the entries say, and above that those covered by RAM or ACPI ranges and touched by no other
 * type. Maps are built from a fake sysfs tree through Load, from text through Parse, or directly
 * from ranges. Load is lenient, dropping bad entries and stopping at a limit, while Parse rejects
 * the whole text and gives a reason. The tests then put addresses to the finished map through one
 * shared helper.
 */
#include "memory_map.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>

#include "sysfs_fixture.h"

namespace norvane::winio {
namespace {

using test::FakeSysfs;

// The address may lie anywhere in a page, not just at its start; the expected answer is that of
// the whole page around it.
struct PageCase {
  uint64_t address;
  bool firmware;
};

// Uses EXPECT rather than ASSERT, so one wrong page does not hide the others. The address is
// printed in hex because a failure inside the loop would otherwise not show which case it was.
void ExpectPages(const MemoryMap& map, std::initializer_list<PageCase> cases) {
  for (const PageCase& c : cases) {
    char at[32];
    std::snprintf(at, sizeof at, "0x%" PRIx64, c.address);
    EXPECT_EQ(map.IsFirmwareMemory(c.address), c.firmware) << at;
  }
}

// A QEMU-like PC: RAM, the SeaBIOS areas, ACPI tables and NVS at the top of
// RAM, then device ranges.  Entries are listed out of order on purpose.
TEST(MemoryMapTest, FirmwareTypesAndTheFirstMiB) {
  FakeSysfs sys;
  sys.MemmapEntry(0, "0x0", "0x9fbff", "System RAM");
  sys.MemmapEntry(1, "0x9fc00", "0x9ffff", "Reserved");
  sys.MemmapEntry(2, "0xf0000", "0xfffff", "Reserved");
  sys.MemmapEntry(3, "0x7fe0000", "0x7feffff", "ACPI Tables");
  sys.MemmapEntry(4, "0x100000", "0x7fdffff", "System RAM");
  sys.MemmapEntry(5, "0x7ff0000", "0x7ffffff", "ACPI Non-volatile Storage");
  sys.MemmapEntry(6, "0xfeffc000", "0xfeffffff", "Reserved");
  sys.MemmapEntry(7, "0x100000000", "0x17fffffff", "System RAM");
  sys.MemmapEntry(8, "0x180000000", "0x180000fff", "Persistent Memory");
  const MemoryMap map = MemoryMap::Load(sys.root());
  ASSERT_EQ(map.entries().size(), 9u);
  std::map<uint64_t, std::string> types;
  // Keyed by start address, so the checks below do not depend on the order in which Load returns
  // the entries.
  for (const MemoryRange& r : map.entries()) types[r.first] = r.type;
  EXPECT_EQ(types[0x9fc00], "Reserved");
  EXPECT_EQ(types[0x7fe0000], "ACPI Tables");
  EXPECT_EQ(types[0x7ff0000], "ACPI Non-volatile Storage");
  EXPECT_EQ(types[0x180000000], "Persistent Memory");
  EXPECT_EQ(types[0x100000000], "System RAM");

  // Page 0x9f000 holds RAM up to 0x9fbff and reserved bytes from 0x9fc00; above 1 MiB such a mix
  // would be false. The unaligned 0x7fdf123 is judged by page 0x7fdf000, the last one of RAM.
  ExpectPages(map, {
                       {0x0, true},
                       {0x9f000, true},     // half RAM, half reserved, but below 1 MiB
                       {0xf5000, true},     // the BIOS area, reserved but below 1 MiB
                       {0xfffff, true},
                       {0x100000, true},
                       {0x7fdf123, true},
                       {0x7fe0000, true},   // ACPI Tables
                       {0x7fef000, true},   // the last page of the tables, next to NVS
                       {0x7ff4567, true},   // ACPI NVS
                       {0x8000000, false},  // the hole above RAM
                       {0xfed00000, false}, // HPET registers: in no entry
                       {0xfeffc000, false}, // reserved
                       {0x17ffff000, true},
                       {0x180000000, false}, // a type the reader must not page through
                       {0xfffffffffffff000, false},
                   });
}

// Above 1 MiB a single foreign byte disqualifies its page, but not the neighbouring pages. RAM
// ending at 0x7fe0bff leaves page 0x7fe0000 shared with a reserved range, so the last good page is
// 0x7fdf000. The reserved byte at 0x10800000 takes out 0x10800000 to 0x10800fff, and RAM counts
// again from 0x10801000.
TEST(MemoryMapTest, APageCountsOnlyWhenWhollyFirmwareAndTouchedByNothingElse) {
  FakeSysfs sys;
  sys.MemmapEntry(0, "0x100000", "0x7fe0bff", "System RAM");  // ends inside a page
  sys.MemmapEntry(1, "0x7fe0c00", "0x7ffffff", "Reserved");
  sys.MemmapEntry(2, "0x10000000", "0x1fffffff", "System RAM");
  sys.MemmapEntry(3, "0x10800000", "0x10800000", "Reserved");  // one byte inside RAM
  const MemoryMap map = MemoryMap::Load(sys.root());
  ExpectPages(map, {
                       {0x7fdf000, true},
                       {0x7fe0000, false},
                       {0x107ff000, true},
                       {0x10800000, false},
                       {0x10800fff, false},
                       {0x10801000, true},
                   });
}

TEST(MemoryMapTest, UnreadableOrBrokenMapLeavesTheFirstMiB) {
  // No memmap entry is written here, so Load finds nothing to read and must still return a usable
  // map.
  FakeSysfs empty;
  const MemoryMap missing = MemoryMap::Load(empty.root());
  FakeSysfs garbage;
  // The range is valid and only the type is unknown, so this entry is kept, unlike the others
  // below. A prefix match on "System RAM" would wrongly turn 0x100000 into firmware memory.
  garbage.MemmapEntry(0, "0x100000", "0x7fdffff", "System RAMx");  // no firmware type
  garbage.MemmapEntry(1, "zzz", "0x7fdffff", "System RAM");
  garbage.MemmapEntry(2, "0x7fdffff", "0x100000", "System RAM");  // end before start
  // Seventeen hex digits do not fit in 64 bits; the entry has to be dropped, not wrapped to a
  // smaller end.
  garbage.MemmapEntry(3, "0x100000", "0x12345678901234567", "System RAM");  // too long
  garbage.Write("firmware/memmap/4/start", "0x100000\n");  // no end, no type
  garbage.Write("firmware/memmap/5", "not a folder");
  const MemoryMap broken = MemoryMap::Load(garbage.root());
  const MemoryMap none;
  // A default-constructed map gives the same answers as a failed load: 0xff000, the last page
  // below 1 MiB, is in, and 0x100000 is out.
  for (const MemoryMap* map : {&missing, &broken, &none})
    ExpectPages(*map, {{0x0, true}, {0xff000, true}, {0x100000, false}, {0x7fe0000, false}});
  EXPECT_EQ(broken.entries().size(), 1u);  // only the well-formed entry of an odd type
}

TEST(MemoryMapTest, ReadsABoundedNumberOfEntries) {
  FakeSysfs sys;
  // Twenty entries above the limit, so the result can only match if Load stops counting at
  // kMaxEntries.
  const int n = static_cast<int>(MemoryMap::kMaxEntries) + 20;
  for (int i = 0; i < n; ++i) {
    // Each entry gets a page of its own: i = 1 gives 0x100001000 to 0x100001fff. No two ranges
    // overlap or repeat.
    const uint64_t first = 0x100000000ull + uint64_t(i) * 0x1000;
    char start[32], end[32];
    std::snprintf(start, sizeof start, "0x%" PRIx64, first);
    std::snprintf(end, sizeof end, "0x%" PRIx64, first + 0xfff);
    sys.MemmapEntry(i, start, end, "System RAM");
  }
  EXPECT_EQ(MemoryMap::Load(sys.root()).entries().size(), MemoryMap::kMaxEntries);

  // The constructor applies the same limit. The ranges are identical, and the expected size shows
  // that duplicates are kept and counted one by one.
  std::vector<MemoryRange> many(MemoryMap::kMaxEntries + 5, MemoryRange{0x100000, 0x1fffff, true, "System RAM"});
  EXPECT_EQ(MemoryMap(many).entries().size(), MemoryMap::kMaxEntries);
}

TEST(MemoryMapTest, ALongTypeIsCutAndCountsAsNoFirmwareType) {
  FakeSysfs sys;
  // The type is 10 + 100 + 1 = 111 characters, over the limit of 64. The cut removes the final "x"
  // and leaves "System RAM" plus blanks, which trimming would turn into a firmware type. The entry
  // must not count as firmware even then.
  sys.MemmapEntry(0, "0x100000", "0x1fffff", "System RAM" + std::string(100, ' ') + "x");
  const MemoryMap map = MemoryMap::Load(sys.root());
  ASSERT_EQ(map.entries().size(), 1u);
  // Only an upper bound, so the test holds whether or not blanks at the end of the cut type are
  // trimmed.
  EXPECT_LE(map.entries()[0].type.size(), MemoryMap::kMaxTypeBytes);
  EXPECT_EQ(map.entries()[0].type.rfind("System RAM", 0), 0u);
  EXPECT_FALSE(map.entries()[0].firmware);
  ExpectPages(map, {{0x100000, false}});
}

TEST(MemoryMapParse, RangesTypesAndBlankLines) {
  std::string err;
  // Nine lines, two of them blank, give seven entries in text order, which is why the checks below
  // can use indexes. The text also mixes in a CRLF ending, upper-case digits and blanks after a
  // type, none of which may end up in the parsed values.
  const auto map = MemoryMap::Parse(
      "0x0-0x9fbff System RAM\n"
      "\n"
      "0x9fc00-0x9ffff Reserved\r\n"
      "   \n"
      "0x100000-0x7fdffff System RAM\n"
      "0x7fe0000-0x7feffff ACPI Tables\n"
      "0x7ff0000-0x7FFFFFF ACPI Non-volatile Storage  \n"
      "0xfeffc000-0xfeffffff Reserved\n"
      "0x0-0xffffffffffffffff Unusable memory",  // no newline at the end
      &err);
  ASSERT_TRUE(map) << err;
  ASSERT_EQ(map->entries().size(), 7u);
  const MemoryRange& nvs = map->entries()[4];
  EXPECT_EQ(nvs.first, 0x7ff0000u);
  EXPECT_EQ(nvs.last, 0x7ffffffu);
  EXPECT_EQ(nvs.type, "ACPI Non-volatile Storage");
  EXPECT_TRUE(nvs.firmware);
  EXPECT_EQ(map->entries()[1].type, "Reserved");
  EXPECT_FALSE(map->entries()[1].firmware);
  EXPECT_EQ(map->entries()[6].last, UINT64_MAX);
  EXPECT_EQ(map->entries()[6].type, "Unusable memory");
  // A range of another type over everything keeps every page above 1 MiB
  // from counting as firmware memory.
  ExpectPages(*map, {{0x9f000, true}, {0x7fe0000, false}});

  // The same kind of ranges without the one that covers everything: the ACPI page now counts, and
  // 0x7ff0000, the first address after the last range, does not.
  const auto plain = MemoryMap::Parse("0x100000-0x7fdffff System RAM\n0x7fe0000-0x7feffff ACPI Tables\n", &err);
  ASSERT_TRUE(plain) << err;
  ExpectPages(*plain, {{0x100000, true}, {0x7fef000, true}, {0x7ff0000, false}});

  // Text without ranges is a valid, empty map and not an error. It must also stay distinct from
  // the map that accepts every page.
  const auto empty = MemoryMap::Parse("\n\n", &err);
  ASSERT_TRUE(empty) << err;
  EXPECT_TRUE(empty->entries().empty());
  EXPECT_FALSE(empty->everything());
}

TEST(MemoryMapParse, AMalformedLineIsNamed) {
  const struct {
    const char* text;
    const char* err;
  } cases[] = {
      {"0x100000-0x1fffff System RAM\nrubbish\n", "line 2 of the memory map: not \"0xSTART-0xEND TYPE\""},
      {"\n0x100000 0x1fffff System RAM", "line 2 of the memory map: not \"0xSTART-0xEND TYPE\""},
      {"0x100000-0x1fffff", "line 1 of the memory map: not \"0xSTART-0xEND TYPE\""},
      {"0x100000-0x1fffff  \t", "line 1 of the memory map: not \"0xSTART-0xEND TYPE\""},
      {"100000-1fffff System RAM", "line 1 of the memory map: the addresses are not"},
      {"0x-0x1fffff System RAM", "line 1 of the memory map: the addresses are not"},
      {"0x100000-0x1fffffg System RAM", "line 1 of the memory map: the addresses are not"},
      {"0x1-0x10000000000000000 System RAM", "line 1 of the memory map: the addresses are not"},
      {"-0x1fffff System RAM", "line 1 of the memory map: the addresses are not"},
      {"0x200000-0x1fffff System RAM", "line 1 of the memory map: the range ends before it starts"},
      {"0x100000-0x1fffff System\x01RAM", "line 1 of the memory map: the type holds a control character"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(MemoryMap::Parse(c.text, &err)) << c.text;
    EXPECT_EQ(err.rfind(c.err, 0), 0u) << c.text << " gave: " << err;
  }
  std::string err;
  // 65 characters fail and 64 pass. Parse refuses a long type outright, where Load cuts it.
  EXPECT_FALSE(MemoryMap::Parse("0x0-0x1 " + std::string(MemoryMap::kMaxTypeBytes + 1, 'A'), &err));
  EXPECT_EQ(err, "line 1 of the memory map: the type is longer than 64 characters");
  EXPECT_TRUE(MemoryMap::Parse("0x0-0x1 " + std::string(MemoryMap::kMaxTypeBytes, 'A'), &err)) << err;
  EXPECT_FALSE(MemoryMap::Parse("0x0-0x1 Reserved\nbad", nullptr));  // no reason asked for
}

TEST(MemoryMapParse, AtMostMaxEntries) {
  std::string text;
  for (size_t i = 0; i < MemoryMap::kMaxEntries; ++i) {
    char line[64];
    // Ranges of one page each, back to back from 1 MiB: i = 1 gives 0x101000-0x101fff.
    std::snprintf(line, sizeof line, "0x%zx-0x%zx System RAM\n", 0x100000 + i * 0x1000, 0x100fff + i * 0x1000);
    text += line;
  }
  std::string err;
  // The text already holds the maximum number of ranges; the blank lines after them must not count
  // towards it.
  const auto full = MemoryMap::Parse(text + "\n\n", &err);
  ASSERT_TRUE(full) << err;
  EXPECT_EQ(full->entries().size(), MemoryMap::kMaxEntries);
  // One range too many fails the whole parse, where Load would return the first kMaxEntries. The
  // message names no line, since the fault is in the total.
  EXPECT_FALSE(MemoryMap::Parse(text + "0x0-0xfff Reserved\n", &err));
  EXPECT_EQ(err, "the memory map has more than 1024 ranges");
}

TEST(MemoryMapTest, EverythingForImages) {
  const MemoryMap map = MemoryMap::Everything();
  EXPECT_TRUE(map.everything());
  // Device addresses and the very last page of the 64-bit space count too, though no range was
  // listed.
  ExpectPages(map, {{0x0, true}, {0xfed00000, true}, {0xfffffffffffff000, true}});
}

}  // namespace
}  // namespace norvane::winio
