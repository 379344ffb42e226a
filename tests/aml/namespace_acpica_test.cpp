// The namespace the reader makes, against ACPICA's acpiexec after loading
// the same tables, and what the rows say of each definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acpiexec_namespace.h"
#include "aml_laptop.h"
#include "namespace.h"

namespace norvane::aml::test {
namespace {

// Every named-object opcode, nested scopes, forward references, the \ and
// ^ prefixes, multi-segment names, If/Else/While definitions, externals.
const char kDsdt[] = R"(DefinitionBlock ("", "DSDT", 2, "NORVAN", "TESTDSDT", 1)
{
  External (\_SB.PCI0.XHC.RHUB.HS14, DeviceObj)
  External (\MISS.MTH0, MethodObj)
  Processor (\_PR.CPU0, 1, 0x810, 6) { Name (_HID, "ACPI0007") }
  ThermalZone (\_TZ.TZ00) { Name (_TMP, 3000) Method (_CRT) { Return (3732) } }
  Scope (\_SB) {
    Device (PCI0) {
      Name (_HID, EisaId ("PNP0A08"))
      Name (_CID, EisaId ("PNP0A03"))
      Name (_UID, 0x1F)
      Method (_STA, 0, NotSerialized) { Return (FWD0 (1, 2)) }
      Method (FWD0, 2, Serialized) { Store ("in a method", Debug) Return (Add (Arg0, Arg1)) }
      Device (LPCB) {
        Name (_ADR, 0x001F0000)
        OperationRegion (LPC0, PCI_Config, 0x40, 0xC0)
        Field (LPC0, AnyAcc, NoLock, Preserve) { Offset (0x20), PRTA, 8, , 4, PRTB, 4 }
        Device (EC0) {
          Name (_HID, EisaId ("PNP0C09"))
          Name (_GPE, 0x6E)
          OperationRegion (ERAM, EmbeddedControl, Zero, 0xFF)
          Field (ERAM, ByteAcc, Lock, Preserve) { AccessAs (ByteAcc, 0), ECB0, 8, , 8, ECB1, 8 }
          Method (_REG, 2) { If (LEqual (Arg0, 3)) { Store (Arg1, ^^PRTA) Notify (\_SB.PCI0.XHC.RHUB.HS14, 0) } }
          Name (^ECUP, One)
        }
      }
      Name (LPCB.EC0.MULT, "multi")
    }
    PowerResource (PWR0, 0, 0) { Method (_STA) { Return (One) } Method (_ON) {} Method (_OFF) {} }
  }
  Mutex (MUT0, 0)
  Event (EVT0)
  Alias (MUT0, MUTA)
  Name (BUF0, Buffer (8) { 1, 2, 3, 4 })
  Name (PKG0, Package () { 1, "in a package", \_SB.PCI0 })
  Name (VPK0, Package (0x3) { 1 })
  CreateBitField (BUF0, 0, BIT0)
  CreateByteField (BUF0, 1, BYT0)
  CreateWordField (BUF0, 2, WRD0)
  CreateDWordField (BUF0, 4, DWD0)
  CreateQWordField (BUF0, 0, QWD0)
  CreateField (BUF0, 0, 3, FLD0)
  OperationRegion (IDXR, SystemIO, 0x70, 2)
  Field (IDXR, ByteAcc, NoLock, Preserve) { IDX0, 8, DAT0, 8 }
  IndexField (IDX0, DAT0, ByteAcc, NoLock, Preserve) { IF00, 8, IF01, 8 }
  BankField (IDXR, IDX0, 1, ByteAcc, NoLock, Preserve) { BK00, 8 }
  DataTableRegion (DTR0, "DSDT", "", "")
  Name (\_SB.XX00, 1)
  Name (\_GPE.GP00, 2)
  Method (\_GPE._L69) { Notify (\_SB.PCI0, 2) }
  If (LEqual (1, 1)) { Name (CND1, 1) } Else { Name (CND2, 2) }
  Name (GBUF, ResourceTemplate () { GpioIo (Exclusive, PullUp, 0, 0, IoRestrictionNone, "\\_SB.PCI0") {2} })
  OperationRegion (GPI0, GeneralPurposeIo, Zero, One)
  Field (GPI0, ByteAcc, NoLock, Preserve) {
    Connection (GBUF), GP00, 1,
    Connection (GpioIo (Exclusive, PullUp, 0, 0, IoRestrictionNone, "\\_SB.PCI0") {3}), GP01, 1
  }
  Method (\_SB.PCI0.LPCB.EC0.QUER, 1) { Return (\MISS.MTH0 (Arg0)) }
  Name (_S5, Package () { 5, 5, 0, 0 })
}
)";

// Adds to a device of the DSDT, and defines DUP1 and DEV2.
const char kSsdt1[] = R"(DefinitionBlock ("", "SSDT", 2, "NORVAN", "FIRSTSDT", 1)
{
  External (\_SB.PCI0, DeviceObj)
  External (\NOWH, DeviceObj)
  Scope (\_SB.PCI0) { Name (DUP1, 1) Device (DEV2) { Name (_UID, 3) } }
  Scope (\NOWH) { Name (ZZZ0, 1) }
  Scope (\_SB) { Device (SSD1) { Name (_HID, "NVRN0001") } }
}
)";

// Defines DUP1 and DEV2 again: the kernel refuses both, and what DEV2 holds.
const char kSsdt2[] = R"(DefinitionBlock ("", "SSDT", 2, "NORVAN", "SECNDSDT", 1)
{
  External (\_SB.PCI0, DeviceObj)
  Scope (\_SB.PCI0) {
    Name (DUP1, 2)
    Device (DEV2) { Name (_UID, 4) Name (INNR, 1) }
    Name (AFTR, 1)
    While (Zero) { Name (WHL0, 1) }
  }
}
)";

struct Machine {
  TempDir dir;
  std::vector<std::vector<uint8_t>> tables;
  std::vector<std::string> files;
};

void Build(Machine* m, const std::vector<std::pair<std::string, std::string>>& sources) {
  for (const auto& [name, asl] : sources) {
    m->tables.push_back(Compile(m->dir.path(), name, asl));
    ASSERT_FALSE(m->tables.back().empty()) << name << ": " << ReadText(m->dir.path() + "/run.log");
    m->files.push_back(name + ".aml");
  }
}

// first_owner: acpiexec's owner ID of the first table given (2 where it
// loads a DSDT of its own before an SSDT given alone).
void ExpectSameAsAcpiexec(const Machine& m, const Namespace& ns, size_t at_least, int first_owner = 1) {
  auto theirs = AcpiexecNamespace(m.dir.path(), m.files);
  ASSERT_TRUE(theirs) << ReadText(m.dir.path() + "/run.log");
  Comparison c = Compare(*theirs, ns, first_owner);
  std::string all;
  for (const std::string& d : c.differences) all += d + "\n";
  EXPECT_TRUE(c.differences.empty()) << c.differences.size() << " differences:\n" << all;
  EXPECT_GE(c.compared, at_least);
  EXPECT_EQ(ns.skipped, 0u);
  std::printf("compared %zu objects with acpiexec's (%zu of its own left out)\n", c.compared, c.excluded);
}

const Object* Row(const Namespace& ns, std::string_view path, bool refused = false) {
  for (const Object& o : ns.objects)
    if (o.path == path && o.refused == refused) return &o;
  return nullptr;
}

TEST(AmlNamespace, AslMachineIsAcpiexecs) {
  Machine m;
  Build(&m, {{"dsdt", kDsdt}, {"ssdt1", kSsdt1}, {"ssdt2", kSsdt2}});
  if (HasFatalFailure()) return;
  const auto in = Inputs(m.tables);
  const Namespace ns = ReadNamespace(in);
  ExpectSameAsAcpiexec(m, ns, 60);
}

TEST(AmlNamespace, RowsSayWhatTheTablesDefine) {
  Machine m;
  Build(&m, {{"dsdt", kDsdt}, {"ssdt1", kSsdt1}, {"ssdt2", kSsdt2}});
  if (HasFatalFailure()) return;
  const auto in = Inputs(m.tables);
  const Namespace ns = ReadNamespace(in);
  struct Case {
    const char* path;
    const char* type;
    int table;
    const char* value;
    Condition condition;
  } cases[] = {
      {"\\_SB.PCI0._HID", "Integer", 0, "PNP0A08", Condition::kNone},
      {"\\_SB.PCI0._CID", "Integer", 0, "PNP0A03", Condition::kNone},
      {"\\_SB.PCI0._UID", "Integer", 0, "0x1F", Condition::kNone},
      {"\\_SB.PCI0.LPCB._ADR", "Integer", 0, "0x1F0000", Condition::kNone},
      {"\\_SB.PCI0.LPCB.EC0._GPE", "Integer", 0, "0x6E", Condition::kNone},
      {"\\_SB.PCI0.LPCB.ECUP", "Integer", 0, "0x1", Condition::kNone},
      {"\\_SB.PCI0.LPCB.EC0.MULT", "String", 0, "\"multi\"", Condition::kNone},
      {"\\_SB.PCI0.LPCB.EC0.ERAM", "Region", 0, "EmbeddedControl, 0x0, 0xFF", Condition::kNone},
      {"\\_SB.PCI0.LPCB.EC0.ECB1", "RegionField", 0, "", Condition::kNone},
      {"\\_PR.CPU0._HID", "String", 0, "\"ACPI0007\"", Condition::kNone},
      {"\\BUF0", "Buffer", 0, "Buffer (0x8)", Condition::kNone},
      {"\\VPK0", "Package", 0, "Package (0x3)", Condition::kNone},
      {"\\MUTA", "Alias", 0, "MUT0", Condition::kNone},
      {"\\CND1", "Integer", 0, "0x1", Condition::kIf},
      {"\\CND2", "Integer", 0, "0x2", Condition::kElse},
      {"\\_SB.PCI0.WHL0", "Integer", 2, "0x1", Condition::kWhile},
      {"\\_SB.SSD1._HID", "String", 1, "\"NVRN0001\"", Condition::kNone},
      {"\\_GPE._L69", "Method", 0, "", Condition::kNone},
  };
  for (const Case& c : cases) {
    const Object* o = Row(ns, c.path);
    ASSERT_TRUE(o) << c.path;
    EXPECT_EQ(TypeName(o->type), c.type) << c.path;
    EXPECT_EQ(o->table, c.table) << c.path;
    EXPECT_EQ(o->value, c.value) << c.path;
    EXPECT_EQ(o->condition, c.condition) << c.path;
  }
  EXPECT_EQ(Row(ns, "\\_SB.PCI0._HID")->integer, 0x080AD041u);  // EisaId ("PNP0A08")
  EXPECT_EQ(Row(ns, "\\_SB.PCI0.LPCB._ADR")->integer, 0x1F0000u);
  EXPECT_FALSE(Row(ns, "\\BUF0")->integer);
  const Object* fwd = Row(ns, "\\_SB.PCI0.FWD0");
  ASSERT_TRUE(fwd);
  EXPECT_EQ(fwd->arg_count, 2);
  EXPECT_TRUE(fwd->serialized);
  // The offset is the definition's opcode in the table.
  EXPECT_EQ(m.tables[0][fwd->offset], 0x14);
  const Object* region = Row(ns, "\\IDXR");
  ASSERT_TRUE(region && region->region);
  EXPECT_EQ(region->region->space_name, "SystemIO");
  EXPECT_EQ(region->region->address, 0x70u);
  EXPECT_EQ(region->region->length, 2u);

  // Defined twice: both listed, the second refused, nothing beneath it.
  const Object* first = Row(ns, "\\_SB.PCI0.DUP1");
  const Object* second = Row(ns, "\\_SB.PCI0.DUP1", true);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->defined_twice);
  EXPECT_EQ(first->table, 1);
  EXPECT_EQ(second->table, 2);
  ASSERT_TRUE(second->duplicate_of);
  EXPECT_EQ(&ns.objects[*second->duplicate_of], first);
  ASSERT_TRUE(Row(ns, "\\_SB.PCI0.DEV2", true));
  EXPECT_FALSE(Row(ns, "\\_SB.PCI0.DEV2.INNR"));
  EXPECT_EQ(Row(ns, "\\_SB.PCI0.DEV2._UID")->value, "0x3");

  // Scope and External paths nothing defines.
  const Object* nowh = Row(ns, "\\NOWH");
  ASSERT_TRUE(nowh);
  EXPECT_TRUE(nowh->undefined);
  const Object* hs14 = Row(ns, "\\_SB.PCI0.XHC.RHUB.HS14");
  ASSERT_TRUE(hs14);
  EXPECT_TRUE(hs14->undefined && hs14->external);
  EXPECT_EQ(TypeName(hs14->type), "Device");
  EXPECT_TRUE(Row(ns, "\\_SB.PCI0.XHC")->undefined);
  EXPECT_FALSE(Row(ns, "\\_SB.PCI0")->undefined);

  // Tree order: a parent before its children, each child one level down.
  for (const Object& o : ns.objects) {
    if (!o.parent) {
      EXPECT_EQ(o.depth, 0) << o.path;
      continue;
    }
    const Object& p = ns.objects[*o.parent];
    EXPECT_LT(&p, &o);
    EXPECT_EQ(o.depth, p.depth + 1) << o.path;
    EXPECT_EQ(o.path.rfind(p.path + ".", 0), 0u) << o.path << " under " << p.path;
  }
}

TEST(AmlNamespace, MethodBodiesGiveReferencesAndStrings) {
  Machine m;
  Build(&m, {{"dsdt", kDsdt}});
  if (HasFatalFailure()) return;
  const auto in = Inputs(m.tables);
  const Namespace ns = ReadNamespace(in);
  auto ref = [&](std::string_view resolved) -> const Reference* {
    for (const Reference& r : ns.references)
      if (r.resolved == resolved) return &r;
    return nullptr;
  };
  const Reference* hs14 = ref("\\_SB.PCI0.XHC.RHUB.HS14");
  ASSERT_TRUE(hs14);
  EXPECT_EQ(hs14->method, "\\_SB.PCI0.LPCB.EC0._REG");
  // iasl writes the shortest form: "^^^XHC.RHUB.HS14".
  EXPECT_EQ(hs14->written, "^^^XHC.RHUB.HS14");
  EXPECT_FALSE(hs14->search);
  EXPECT_EQ(m.tables[0][hs14->offset], '^');
  const Reference* prta = ref("\\_SB.PCI0.LPCB.PRTA");
  ASSERT_TRUE(prta);
  // Found by the upward search from the method.
  EXPECT_EQ(prta->written, "PRTA");
  EXPECT_TRUE(prta->search);
  const Reference* fwd = ref("\\_SB.PCI0.FWD0");
  ASSERT_TRUE(fwd);
  EXPECT_TRUE(fwd->search);
  EXPECT_EQ(fwd->method, "\\_SB.PCI0._STA");
  // Looked up at load: a field's region, an alias's source, a package's element.
  for (const char* path : {"\\IDXR", "\\MUT0", "\\_SB.PCI0"}) {
    const Reference* r = ref(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->method, "") << path;
  }
  ASSERT_TRUE(ref("\\MISS.MTH0"));
  EXPECT_EQ(ref("\\MISS.MTH0")->method, "\\_SB.PCI0.LPCB.EC0.QUER");

  auto str = [&](std::string_view text) -> const StringLiteral* {
    for (const StringLiteral& s : ns.strings)
      if (s.text == text) return &s;
    return nullptr;
  };
  const StringLiteral* in_method = str("in a method");
  ASSERT_TRUE(in_method);
  EXPECT_TRUE(in_method->in_method);
  EXPECT_EQ(in_method->scope, "\\_SB.PCI0.FWD0");
  EXPECT_EQ(m.tables[0][in_method->offset], 0x0D);
  const StringLiteral* in_package = str("in a package");
  ASSERT_TRUE(in_package);
  EXPECT_FALSE(in_package->in_method);
  EXPECT_EQ(in_package->scope, "\\");
}

TEST(AmlNamespace, CopyLines) {
  Machine m;
  Build(&m, {{"dsdt", kDsdt}, {"ssdt1", kSsdt1}, {"ssdt2", kSsdt2}});
  if (HasFatalFailure()) return;
  const auto in = Inputs(m.tables);
  const Namespace ns = ReadNamespace(in);
  const std::string text = CopyText(ns);
  EXPECT_NE(text.find("\\_SB.PCI0\tDevice\tDSDT\t0x"), std::string::npos);
  EXPECT_NE(text.find("\\_SB.PCI0._HID\tInteger\tDSDT\t0x"), std::string::npos);
  EXPECT_NE(text.find("\tPNP0A08\t\n"), std::string::npos);
  EXPECT_NE(text.find("\\CND2\tInteger\tDSDT\t0x"), std::string::npos);
  EXPECT_NE(text.find("\\_SB.PCI0.DUP1\tInteger\tSSDT2\t0x"), std::string::npos);
  size_t lines = std::count(text.begin(), text.end(), '\n');
  EXPECT_EQ(lines, ns.objects.size());
  for (const Object& o : ns.objects) {
    const std::string line = CopyLine(ns, o);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5) << line;
  }
  EXPECT_EQ(OffsetText(0x24), "0x0024");
  EXPECT_EQ(OffsetText(0x12345), "0x12345");
  EXPECT_EQ(TableLabel(ns, 2), "SSDT2 (SECNDSDT)");
}

// ACPICA's own DSDT and SSDT templates (iasl -T).
TEST(AmlNamespace, TemplatesAreAcpiexecs) {
  TempDir dir;
  ASSERT_TRUE(RunIn(dir.path(), "iasl -T ALL"));
  int compared = 0;
  for (const char* name : {"dsdt", "ssdt"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(RunIn(dir.path(), std::string("iasl ") + name + ".asl"));
    Machine m;
    m.tables.push_back(ReadFile(dir.path() + "/" + name + ".aml"));
    ASSERT_FALSE(m.tables[0].empty());
    ASSERT_TRUE(WriteFile(m.dir.path() + "/t.aml", m.tables[0]));
    m.files.push_back("t.aml");
    const auto in = Inputs(m.tables);
    const Namespace ns = ReadNamespace(in);
    ExpectSameAsAcpiexec(m, ns, 1, std::string(name) == "ssdt" ? 2 : 1);
    ++compared;
  }
  EXPECT_EQ(compared, 2);
}

TEST(AmlNamespace, SampleMachineIsAcpiexecs) {
  Machine m;
  m.tables = SampleAmlTables(NORVANE_SAMPLE_DIR "/q35.pages.gz");
  ASSERT_EQ(m.tables.size(), 2u);  // its DSDT and one SSDT
  for (size_t i = 0; i < m.tables.size(); ++i) {
    // (Built in steps: GCC 12 -O3 warns falsely of -Wrestrict on "t" + to_string.)
    std::string file = "t";
    file += std::to_string(i);
    file += ".aml";
    m.files.push_back(file);
    ASSERT_TRUE(WriteFile(m.dir.path() + "/" + m.files.back(), m.tables[i]));
  }
  const auto in = Inputs(m.tables);
  const Namespace ns = ReadNamespace(in);
  ExpectSameAsAcpiexec(m, ns, 100);
}

// Bytes no compiler makes: the reader stops at what it cannot read and
// counts it, and never reads past the table.
TEST(AmlNamespace, BrokenBytesAreSkippedAndCounted) {
  Machine m;
  Build(&m, {{"dsdt", kDsdt}});
  if (HasFatalFailure()) return;
  const std::vector<uint8_t> good = m.tables[0];
  {
    // An unknown opcode inside \_SB.PCI0's Device package: the rest of that
    // package is skipped, the terms after it are read.
    std::vector<uint8_t> bad = good;
    const std::vector<std::vector<uint8_t>> tables = {good};
    const auto in = Inputs(tables);
    const Namespace ns = ReadNamespace(in);
    const Object* uid = Row(ns, "\\_SB.PCI0._UID");
    ASSERT_TRUE(uid);
    bad[uid->offset] = 0xF0;
    const std::vector<std::vector<uint8_t>> bad_tables = {bad};
    const auto bad_in = Inputs(bad_tables);
    const Namespace broken = ReadNamespace(bad_in);
    EXPECT_EQ(broken.skipped, 1u);
    EXPECT_EQ(broken.tables[0].skipped, 1u);
    EXPECT_TRUE(Row(broken, "\\_SB.PCI0._CID"));
    EXPECT_FALSE(Row(broken, "\\_SB.PCI0._UID"));
    // Names made from the DSDT's later terms still pass through it.
    ASSERT_TRUE(Row(broken, "\\_SB.PCI0.LPCB"));
    EXPECT_TRUE(Row(broken, "\\_SB.PCI0.LPCB")->undefined);
    EXPECT_TRUE(Row(broken, "\\MUT0"));
  }
  // Every truncation of the table: no more rows than the whole, no crash.
  const std::vector<std::vector<uint8_t>> tables = {good};
  const Namespace whole = ReadNamespace(Inputs(tables));
  for (size_t n = 0; n <= good.size(); n += 7) {
    const std::vector<std::vector<uint8_t>> cut = {{good.begin(), good.begin() + long(n)}};
    const Namespace ns = ReadNamespace(Inputs(cut));
    EXPECT_LE(ns.objects.size(), whole.objects.size() + 8) << n;
  }
  // A table shorter than its header.
  const std::vector<std::vector<uint8_t>> tiny = {{good.begin(), good.begin() + 20}};
  const Namespace ns = ReadNamespace(Inputs(tiny));
  EXPECT_TRUE(ns.objects.empty());
  EXPECT_FALSE(ns.tables[0].error.empty());
}

}  // namespace
}  // namespace norvane::aml::test

namespace norvane::aml::test {
namespace {

// The benchmark's laptop: a 250 KiB DSDT and 18 SSDTs, some 5,800 objects.
TEST(AmlNamespace, LaptopIsAcpiexecs) {
  const bench::LaptopTables t = bench::MakeLaptop();
  ASSERT_EQ(t.tables.size(), 19u);
  Machine m;
  for (size_t i = 0; i < t.tables.size(); ++i) {
    m.tables.push_back(t.tables[i]);
    m.files.push_back(t.dir + "/" + t.files[i]);
  }
  const auto in = Inputs(m.tables);
  const Namespace ns = ReadNamespace(in);
  ExpectSameAsAcpiexec(m, ns, 5000);
  bench::RemoveLaptop(t);
}

}  // namespace
}  // namespace norvane::aml::test

#include "disassembly_lines.h"

namespace norvane::aml::test {
namespace {

// Each definition's line in iasl's own disassembly of its table names it.
void ExpectLinesNameTheirObjects(const std::vector<std::vector<uint8_t>>& tables, size_t at_least) {
  TempDir dir;
  const auto in = Inputs(tables);
  const Namespace ns = ReadNamespace(in);
  size_t found = 0;
  for (size_t t = 0; t < tables.size(); ++t) {
    const std::string name = "t" + std::to_string(t);
    ASSERT_TRUE(WriteFile(dir.path() + "/" + name + ".dat", tables[t]));
    RunIn(dir.path(), "iasl -d " + name + ".dat");
    const std::string text = ReadText(dir.path() + "/" + name + ".dsl");
    ASSERT_FALSE(text.empty());
    std::vector<std::string> lines;
    for (size_t p = 0, e; p <= text.size(); p = e + 1) {
      e = text.find('\n', p);
      if (e == std::string::npos) e = text.size();
      lines.push_back(text.substr(p, e - p));
    }
    const auto at = DefinitionLines(text, ns, int(t));
    for (const Object& o : ns.objects) {
      if (o.table != int(t) || o.external || o.type == ObjectType::kScope) continue;
      auto it = std::find_if(at.begin(), at.end(), [&](const auto& p) { return p.first == o.offset; });
      if (it == at.end()) {
        ADD_FAILURE() << o.path << " at " << OffsetText(o.offset) << ": no line";
        continue;
      }
      ASSERT_LT(size_t(it->second), lines.size());
      EXPECT_NE(lines[size_t(it->second)].find(o.name), std::string::npos)
          << o.path << " at line " << it->second + 1 << ": " << lines[size_t(it->second)];
      EXPECT_EQ(DefinitionLine(text, ns, int(t), o.offset), it->second);
      ++found;
    }
  }
  EXPECT_GE(found, at_least);
}

TEST(AmlDisassemblyLines, AslMachine) {
  Machine m;
  Build(&m, {{"dsdt", kDsdt}, {"ssdt1", kSsdt1}, {"ssdt2", kSsdt2}});
  if (HasFatalFailure()) return;
  ExpectLinesNameTheirObjects(m.tables, 65);
}

TEST(AmlDisassemblyLines, SampleMachine) {
  ExpectLinesNameTheirObjects(SampleAmlTables(NORVANE_SAMPLE_DIR "/q35.pages.gz"), 300);
}

}  // namespace
}  // namespace norvane::aml::test

#include "random_asl.h"

namespace norvane::aml::test {
namespace {

// Random machines of every named-object kind, nested devices, method calls
// with arguments, conditional definitions and names defined twice.
TEST(AmlNamespace, RandomAslMachinesAreAcpiexecs) {
  size_t compared = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Machine m;
    for (const auto& [name, asl] : RandomAsl(seed).Machine()) {
      std::ofstream(m.dir.path() + "/" + name + ".asl") << asl;
      // -f: AML also where iasl objects to what the generator wrote.
      RunIn(m.dir.path(), "iasl -f -p " + name + " " + name + ".asl");
      m.tables.push_back(ReadFile(m.dir.path() + "/" + name + ".aml"));
      ASSERT_FALSE(m.tables.back().empty()) << name << ":\n" << asl;
      m.files.push_back(name + ".aml");
    }
    const auto in = Inputs(m.tables);
    const Namespace ns = ReadNamespace(in);
    auto theirs = AcpiexecNamespace(m.dir.path(), m.files);
    ASSERT_TRUE(theirs);
    const Comparison c = Compare(*theirs, ns, 1);
    for (const std::string& d : c.differences) ADD_FAILURE() << d;
    EXPECT_EQ(ns.skipped, 0u);
    compared += c.compared;
  }
  std::printf("compared %zu objects of 12 random machines with acpiexec's\n", compared);
  EXPECT_GT(compared, 150u);
}

}  // namespace
}  // namespace norvane::aml::test

namespace norvane::aml::test {
namespace {

// A Scope on a path that only a later table defines (SSDT1's \_SB.FOO,
// which SSDT2's Device makes), and one that only a later term of the same
// table defines (SSDT3's \_SB.BAR).  The kernel finds neither path as it
// loads the Scope, skips the Scope and all it holds (AE_NOT_FOUND), and
// then creates the Device and what it holds, names the skipped Scope used
// too.
const char kEarlyDsdt[] = R"(DefinitionBlock ("", "DSDT", 2, "NORVAN", "EARLYDSD", 1)
{
  Name (\DUMY, Zero)
}
)";
const char kEarlySsdt1[] = R"(DefinitionBlock ("", "SSDT", 2, "NORVAN", "EARLY", 1)
{
  External (\_SB.FOO, DeviceObj)
  Scope (\_SB.FOO) {
    Name (INNR, One)
    Device (SUB0) { Name (_ADR, 2) }
    Method (MTH0) { Return (INNR) }
  }
  Name (\_SB.AFT1, One)
}
)";
const char kEarlySsdt2[] = R"(DefinitionBlock ("", "SSDT", 2, "NORVAN", "LATER", 1)
{
  Scope (\_SB) { Device (FOO) { Name (_HID, "NVRN0002") Name (INNR, 3) } }
  Scope (\_SB.FOO) { Name (AFT2, 4) }
}
)";
const char kEarlySsdt3[] = R"(DefinitionBlock ("", "SSDT", 2, "NORVAN", "SAMETBL", 1)
{
  External (\_SB.BAR, DeviceObj)
  Scope (\_SB.BAR) { Name (BIN0, One) }
  Device (\_SB.BAR) { Name (_ADR, Zero) Name (BIN2, 2) }
  Scope (\_SB.BAR) { Name (BIN1, 3) }
}
)";

TEST(AmlNamespace, ScopeBeforeItsPathIsDefinedIsSkippedAsTheKernelDoes) {
  Machine m;
  Build(&m, {{"dsdt", kEarlyDsdt}, {"ssdt1", kEarlySsdt1}, {"ssdt2", kEarlySsdt2}, {"ssdt3", kEarlySsdt3}});
  if (HasFatalFailure()) return;
  const auto in = Inputs(m.tables);
  const Namespace ns = ReadNamespace(in);
  ExpectSameAsAcpiexec(m, ns, 8);
  // acpiexec refused both Scopes as the kernel does.
  const std::string log = ReadText(m.dir.path() + "/run.log");
  EXPECT_NE(log.find("Could not resolve symbol [\\_SB.FOO], AE_NOT_FOUND"), std::string::npos) << log;
  EXPECT_NE(log.find("Could not resolve symbol [\\_SB.BAR], AE_NOT_FOUND"), std::string::npos) << log;

  // Each path: the skipped Scope's row with what it held, then the
  // definition's row with what the kernel made beneath it.
  auto rows = [&](std::string_view path) {
    std::vector<const Object*> out;
    for (const Object& o : ns.objects)
      if (o.path == path) out.push_back(&o);
    return out;
  };
  struct Case {
    const char* path;
    int scope_table;    // the skipped Scope's
    int device_table;   // the Device's
    const char* held;   // an object the skipped Scope held
    const char* later;  // one the definition holds, of the same name where the Scope had one
  } cases[] = {{"\\_SB.FOO", 1, 2, "\\_SB.FOO.SUB0._ADR", "\\_SB.FOO.INNR"},
               {"\\_SB.BAR", 3, 3, "\\_SB.BAR.BIN0", "\\_SB.BAR.BIN2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto both = rows(c.path);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(TypeName(both[0]->type), "Scope");
    EXPECT_TRUE(both[0]->undefined && both[0]->defined_later);
    EXPECT_EQ(both[0]->table, c.scope_table);
    EXPECT_EQ(both[1]->table, c.device_table);
    EXPECT_EQ(TypeName(both[1]->type), "Device");
    EXPECT_FALSE(both[1]->undefined || both[1]->defined_later || both[1]->refused);
    ASSERT_TRUE(ns.Find(c.path));
    EXPECT_EQ(&ns.objects[*ns.Find(c.path)], both[1]);
    // What the Scope held hangs beneath its row, not the definition's.
    const auto held = rows(c.held);
    ASSERT_FALSE(held.empty());
    const Object* up = held[0];
    while (up->parent && ns.objects[*up->parent].path != c.path) up = &ns.objects[*up->parent];
    ASSERT_TRUE(up->parent);
    EXPECT_EQ(&ns.objects[*up->parent], both[0]);
    // Nothing the kernel makes is refused for a name the skipped Scope used.
    for (const Object& o : ns.objects) EXPECT_FALSE(o.refused) << o.path;
    ASSERT_TRUE(ns.Find(c.later));
    EXPECT_EQ(ns.objects[*ns.Find(c.later)].parent, std::optional<size_t>(size_t(both[1] - ns.objects.data())));
  }
  EXPECT_EQ(ns.objects[*ns.Find("\\_SB.FOO.INNR")].table, 2);
  EXPECT_EQ(ns.objects[*ns.Find("\\_SB.FOO.INNR")].value, "0x3");
  // SSDT3's second Scope comes after the Device: the kernel takes it.
  ASSERT_TRUE(ns.Find("\\_SB.BAR.BIN1"));
  EXPECT_FALSE(ns.objects[*ns.Find("\\_SB.BAR.BIN1")].defined_later);
  EXPECT_EQ(ns.objects[*ns.objects[*ns.Find("\\_SB.BAR.BIN1")].parent].type, ObjectType::kDevice);
}

}  // namespace
}  // namespace norvane::aml::test
