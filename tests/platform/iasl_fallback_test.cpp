// The real iasl on tables compiled at test time from ASL held here, where
// "iasl -e" fails because two tables define the same name
// (AE_ALREADY_EXISTS): the disassembly runs again without the table iasl
// could not load, or else without any, and says so on its first line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aml_disassembler.h"
#include "namespace.h"

namespace norvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr char kIasl[] = "/usr/bin/iasl";

// MAIN calls methods that only the SSDTs define, with no External: only
// the SSDT given with -e tells iasl their arguments.  Compiled with -f, as
// the names are not known here.
constexpr char kDsdtAsl[] = R"(DefinitionBlock ("", "DSDT", 2, "NVTEST", "FALLBACK", 1)
{
    Method (MAIN, 0)
    {
        \_SB.BAR (1, 2)
        \_SB.BAZ (1, 2, 3)
        Return (\_SB.QUX (7))
    }
}
)";
// SSDT1 and SSDT2 both define \_SB.DUP.
constexpr char kSsdt1Asl[] = R"(DefinitionBlock ("", "SSDT", 2, "NVTEST", "ONE", 1)
{
    Scope (\_SB)
    {
        Method (BAR, 2) { Return (Arg0 + Arg1) }
        Name (DUP, 1)
    }
}
)";
constexpr char kSsdt2Asl[] = R"(DefinitionBlock ("", "SSDT", 2, "NVTEST", "TWO", 1)
{
    Scope (\_SB)
    {
        Method (BAZ, 3) { Return (Arg0 + Arg1 + Arg2) }
        Name (DUP, 2)
    }
}
)";
constexpr char kSsdt3Asl[] = R"(DefinitionBlock ("", "SSDT", 2, "NVTEST", "THREE", 1)
{
    Scope (\_SB)
    {
        Method (QUX, 1) { Return (Arg0) }
    }
}
)";

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs iasl in dir with args; gives its exit status and what it said.
int RunIasl(const fs::path& dir, const std::string& args, std::string* said) {
  const std::string command = "cd '" + dir.string() + "' && " + kIasl + " " + args + " > iasl.out 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(dir / "iasl.out");
  std::stringstream text;
  text << in.rdbuf();
  if (said) *said = text.str();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RealIasl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kIasl)) GTEST_SKIP() << "iasl (acpica-tools) is not installed";
    char pattern[] = "/tmp/norvane-fallback-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    dsdt_ = Compile("dsdt", kDsdtAsl);
    ssdt1_ = Compile("ssdt1", kSsdt1Asl);
    ssdt2_ = Compile("ssdt2", kSsdt2Asl);
    ssdt3_ = Compile("ssdt3", kSsdt3Asl);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::vector<uint8_t> Compile(const std::string& name, const char* asl) {
    std::ofstream(dir_ / (name + ".asl")) << asl;
    std::string said;
    RunIasl(dir_, "-f -p " + name + " " + name + ".asl", &said);
    std::vector<uint8_t> aml = ReadBytes(dir_ / (name + ".aml"));
    EXPECT_GT(aml.size(), 36u) << said;
    return aml;
  }

  DisassemblyJob Job(const std::vector<uint8_t>& table, const std::string& label) {
    DisassemblyJob job;
    job.table = table;
    job.label = label;
    job.search_path = "/usr/bin:/bin";
    return job;
  }

  fs::path dir_;
  std::vector<uint8_t> dsdt_, ssdt1_, ssdt2_, ssdt3_;
};

TEST_F(RealIasl, WithoutTheTableThatDefinesANameTwice) {
  // What the tab ran before: iasl -e with every SSDT fails.
  std::string said;
  EXPECT_NE(RunIasl(dir_, "-e ssdt1.aml ssdt2.aml ssdt3.aml -d dsdt.aml", &said), 0);
  ASSERT_NE(said.find("AE_ALREADY_EXISTS"), std::string::npos) << said;

  CancelFlag cancel;
  DisassemblyJob job = Job(dsdt_, "DSDT:7fee1000");
  job.externals = {{ssdt1_, "SSDT at 0x7FEE0400", "SSDT:7fee0400"},
                   {ssdt2_, "SSDT at 0x7FEE0500", "SSDT:7fee0500"},
                   {ssdt3_, "SSDT at 0x7FEE0600", "SSDT:7fee0600"}};
  const Disassembly d = Disassemble(job, cancel);
  ASSERT_EQ(d.status, DisassemblyStatus::kDone) << d.message;
  EXPECT_NE(d.text.find("DefinitionBlock (\"\", \"DSDT\", 2, \"NVTEST\", \"FALLBACK\", 0x00000001)"),
            std::string::npos)
      << d.text;
  // The first line names the second definer, as the kernel refuses the
  // second, and why; the others were given: their methods' arguments show.
  const std::string first = d.text.substr(0, d.text.find('\n'));
  EXPECT_EQ(first,
            "// Not given to iasl: SSDT at 0x7FEE0500: iasl could not load it, as it defines \\_SB.DUP, "
            "which another table defines too (AE_ALREADY_EXISTS)");
  EXPECT_EQ(d.not_given.size(), 1u);
  EXPECT_NE(d.text.find("\\_SB.BAR (One, 0x02)"), std::string::npos) << d.text;
  EXPECT_NE(d.text.find("Return (\\_SB.QUX (0x07))"), std::string::npos) << d.text;
  // The table is named as the tree names it, in iasl's words too.
  EXPECT_NE(d.text.find("Disassembly of dsdt-7fee1000.aml"), std::string::npos) << d.text;
  EXPECT_EQ(d.text.find("table.aml"), std::string::npos);
}

TEST_F(RealIasl, WithoutAnyWhereTheTableItselfDefinesTheName) {
  // SSDT2 itself defines \_SB.DUP, which SSDT1 defines too: iasl names no
  // external it could not load, and fails with every one of them.
  std::string said;
  EXPECT_NE(RunIasl(dir_, "-e dsdt.aml ssdt1.aml ssdt3.aml -d ssdt2.aml", &said), 0);
  ASSERT_NE(said.find("AE_ALREADY_EXISTS"), std::string::npos) << said;
  EXPECT_EQ(RunIasl(dir_, "-d ssdt2.aml", &said), 0) << said;

  CancelFlag cancel;
  DisassemblyJob job = Job(ssdt2_, "SSDT:7fee0500");
  job.externals = {{dsdt_, "DSDT at 0x7FEE1000", "DSDT:7fee1000"},
                   {ssdt1_, "SSDT at 0x7FEE0400", "SSDT:7fee0400"},
                   {ssdt3_, "SSDT at 0x7FEE0600", "SSDT:7fee0600"}};
  job.not_given = {"SSDT at 0x7FEE0700: bytes 0x24-0x2F of SSDT at 0x7FEE0700 could not be read"};
  const Disassembly d = Disassemble(job, cancel);
  ASSERT_EQ(d.status, DisassemblyStatus::kDone) << d.message;
  EXPECT_NE(d.text.find("DefinitionBlock (\"\", \"SSDT\", 2, \"NVTEST\", \"TWO\", 0x00000001)"), std::string::npos)
      << d.text;
  EXPECT_NE(d.text.find("Name (DUP, 0x02)"), std::string::npos) << d.text;
  const std::string first = d.text.substr(0, d.text.find('\n'));
  EXPECT_EQ(first.rfind("// Not given to iasl: the other 3 tables: iasl failed with them (", 0), 0u) << first;
  EXPECT_NE(first.find("AE_ALREADY_EXISTS"), std::string::npos) << first;
  // What could not be read is named on the same line.
  EXPECT_NE(first.find("; SSDT at 0x7FEE0700: bytes 0x24-0x2F"), std::string::npos) << first;
  ASSERT_EQ(d.not_given.size(), 2u);
}

TEST_F(RealIasl, WithoutTheExternalThatDefinesWhatTheTableDefinesAgain) {
  // As above, with the AML reader telling which externals define the
  // name: only SSDT1 is left out; the DSDT and SSDT3 are given.
  CancelFlag cancel;
  DisassemblyJob job = Job(ssdt2_, "SSDT:7fee0500");
  job.externals = {{dsdt_, "DSDT at 0x7FEE1000", "DSDT:7fee1000"},
                   {ssdt1_, "SSDT at 0x7FEE0400", "SSDT:7fee0400"},
                   {ssdt3_, "SSDT at 0x7FEE0600", "SSDT:7fee0600"}};
  std::vector<std::string> asked;
  job.defines = [&](std::span<const uint8_t> table, const std::string& path) {
    asked.push_back(path);
    return norvane::aml::DefinesPath(table, path);
  };
  const Disassembly d = Disassemble(job, cancel);
  ASSERT_EQ(d.status, DisassemblyStatus::kDone) << d.message;
  EXPECT_NE(d.text.find("DefinitionBlock (\"\", \"SSDT\", 2, \"NVTEST\", \"TWO\", 0x00000001)"), std::string::npos)
      << d.text;
  EXPECT_EQ(d.text.substr(0, d.text.find('\n')),
            "// Not given to iasl: SSDT at 0x7FEE0400: it defines \\_SB.DUP, which this table defines too, and iasl "
            "could not load both (AE_ALREADY_EXISTS)");
  EXPECT_EQ(d.not_given.size(), 1u);
  EXPECT_EQ(asked, std::vector<std::string>(3, "\\_SB.DUP"));
}

TEST(DefinesPath, DefinitionsOnlyInEitherForm) {
  // \_SB.DUP's Name, in kernel form and with its segments' underscores;
  // not a path the table only opens a Scope on or declares External.
  const char asl[] = "DefinitionBlock (\"\", \"SSDT\", 2, \"NVTEST\", \"DEF\", 1) {\n"
                     "  External (\\_SB.EXT0, IntObj)\n"
                     "  Scope (\\_SB) { Name (DUP, 1) Device (DEV0) { Name (_UID, 1) } }\n}\n";
  if (!fs::exists(kIasl)) GTEST_SKIP() << "iasl (acpica-tools) is not installed";
  char pattern[] = "/tmp/norvane-defines-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  std::ofstream(dir / "t.asl") << asl;
  ASSERT_EQ(RunIasl(dir, "-p t t.asl", nullptr), 0);
  const std::vector<uint8_t> aml = ReadBytes(dir / "t.aml");
  fs::remove_all(dir);
  ASSERT_GT(aml.size(), 36u);
  struct Case {
    const char* path;
    bool defined;
  } cases[] = {{"\\_SB.DUP", true},      {"\\_SB_.DUP_", true},      {"\\_SB.DEV0._UID", true},
               {"\\_SB_.DEV0._UID", true}, {"\\_SB", false},            {"\\_SB.EXT0", false},
               {"\\_SB.NONE", false},      {"_SB.DUP", false},            {"", false}};
  for (const Case& c : cases) EXPECT_EQ(norvane::aml::DefinesPath(aml, c.path), c.defined) << c.path;
}

TEST_F(RealIasl, NeverAFailureWherePlainIaslSucceeds) {
  // An external longer by its header than its bytes makes iasl -e fail
  // (not with AE_ALREADY_EXISTS); iasl -d alone works.
  std::vector<uint8_t> junk = ssdt3_;
  junk[4] = static_cast<uint8_t>(junk.size() + 100);
  std::ofstream(dir_ / "junk.aml", std::ios::binary).write(reinterpret_cast<const char*>(junk.data()),
                                                           static_cast<std::streamsize>(junk.size()));
  EXPECT_NE(RunIasl(dir_, "-e junk.aml -d dsdt.aml", nullptr), 0);
  CancelFlag cancel;
  DisassemblyJob job = Job(dsdt_, "DSDT:7fee1000");
  job.externals = {{junk, "SSDT at 0x7FEE0800", "SSDT:7fee0800"}};
  const Disassembly d = Disassemble(job, cancel);
  ASSERT_EQ(d.status, DisassemblyStatus::kDone) << d.message;
  EXPECT_NE(d.text.find("Method (MAIN, 0, NotSerialized)"), std::string::npos) << d.text;
  const std::string first = d.text.substr(0, d.text.find('\n'));
  EXPECT_EQ(first.rfind("// Not given to iasl: SSDT at 0x7FEE0800: iasl failed with it (Table [SSDT] is too long", 0),
            0u)
      << d.text;
}

TEST_F(RealIasl, ThreeHundredSsdtsAllGiven) {
  // SSDT n defines \_SB.Nnnn (one argument); MAIN calls the last one's.
  std::vector<std::vector<uint8_t>> ssdts;
  for (int n = 1; n <= 300; ++n) {
    char asl[200];
    std::snprintf(asl, sizeof asl,
                  "DefinitionBlock (\"\", \"SSDT\", 2, \"NVTEST\", \"T%d\", 1)\n"
                  "{\n    Scope (\\_SB) { Method (N%03X, 1) { Return (Arg0) } }\n}\n",
                  n, n);
    std::string name = "s";  // in steps: GCC 12 -O3 warns falsely of -Wrestrict on "s" + to_string
    name += std::to_string(n);
    ssdts.push_back(Compile(name, asl));
  }
  std::ofstream(dir_ / "main.asl") << "DefinitionBlock (\"\", \"DSDT\", 2, \"NVTEST\", \"MAIN\", 1)\n"
                                      "{\n    Method (MAIN, 0) { Return (\\_SB.N12C (1, 2)) }\n}\n";
  std::string said;
  RunIasl(dir_, "-f -p main main.asl", &said);
  const std::vector<uint8_t> dsdt = ReadBytes(dir_ / "main.aml");
  ASSERT_GT(dsdt.size(), 36u) << said;
  CancelFlag cancel;
  DisassemblyJob job = Job(dsdt, "DSDT:7fee1000");
  std::vector<std::string> labels;
  for (size_t i = 0; i < ssdts.size(); ++i) labels.push_back("SSDT" + std::to_string(i + 1));
  for (size_t i = 0; i < ssdts.size(); ++i)
    job.externals.push_back({ssdts[i], labels[i] + " (its address is not known)", labels[i]});
  const Disassembly d = Disassemble(job, cancel);
  ASSERT_EQ(d.status, DisassemblyStatus::kDone) << d.message;
  EXPECT_TRUE(d.not_given.empty());
  // N12C takes one argument: 1 is its, 2 stands alone.
  EXPECT_NE(d.text.find("Return (\\_SB.N12C (One))"), std::string::npos) << d.text;
}

TEST_F(RealIasl, ItsAdviceToUseDashEIsNotShown) {
  // An SSDT that calls a method nothing defines: iasl guesses its
  // arguments, says so atop the ASL, and advises -e and -fe.
  std::vector<uint8_t> table = {'S', 'S', 'D', 'T', 0, 0, 0, 0, 2, 0, 'N', 'V', 'T', 'E', 'S', 'T',
                                'A', 'D', 'V', 'I', 'C', 'E', ' ', ' ', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> body = {0x14, 0x1C, 'M', 'A', 'I', 'N', 0x00, 0x5C, 0x2E, '_', 'S', 'B', '_', 'Q',
                                     'Q',  'Q',  '_', 0xA4, 0x5C, 0x2E, '_', 'S', 'B', '_', 'R', 'R', 'R', '_', 0x01};
  table.insert(table.end(), body.begin(), body.end());
  table[4] = static_cast<uint8_t>(table.size());
  unsigned sum = 0;
  for (uint8_t b : table) sum += b;
  table[9] = static_cast<uint8_t>(-sum);
  std::ofstream(dir_ / "advice.aml", std::ios::binary)
      .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  std::string said;
  ASSERT_EQ(RunIasl(dir_, "-d advice.aml", &said), 0) << said;
  std::ifstream in(dir_ / "advice.dsl");
  std::stringstream plain;
  plain << in.rdbuf();
  ASSERT_NE(plain.str().find("iasl -e ssdt1.aml"), std::string::npos) << plain.str();

  CancelFlag cancel;
  const Disassembly d = Disassemble(Job(table, "SSDT:7fee0900"), cancel);
  ASSERT_EQ(d.status, DisassemblyStatus::kDone) << d.message;
  for (const char* advice : {"-e option", "iasl -e", "-fe", "refs.txt", "Example iASL invocations", "Invocation:"})
    EXPECT_EQ(d.text.find(advice), std::string::npos) << advice << "\n" << d.text;
  // What it says of the methods it guessed at stays.
  EXPECT_NE(d.text.find("iASL Warning: There was 1 external control method found"), std::string::npos) << d.text;
  EXPECT_NE(d.text.find("The following methods were unresolved"), std::string::npos) << d.text;
  EXPECT_NE(d.text.find("External (_SB_.QQQ_, MethodObj)"), std::string::npos) << d.text;
  // The rest of iasl's text is as iasl wrote it, but for the file's name
  // and the date.
  std::string expected = plain.str();
  const size_t from = expected.find(" * To specify the tables");
  const size_t to = expected.find(" * The following methods");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  expected.erase(from, to - from);
  auto without_date = [](std::string text) {
    const size_t at = text.find(" * Disassembly of ");
    return text.erase(at, text.find('\n', at) - at);
  };
  EXPECT_NE(d.text.find(" * Disassembly of ssdt-7fee0900.aml, "), std::string::npos) << d.text;
  EXPECT_EQ(without_date(d.text), without_date(expected));
}

}  // namespace
}  // namespace norvane::platform
