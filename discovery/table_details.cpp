#include "table_details.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace norvane {

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint32_t kFacsHeaderSize = 8;  // signature and Length; the FACS has no common header
constexpr uint32_t kFacsMinLength = 64;
constexpr uint32_t kRsdpV1Size = 20;      // what the first checksum covers
constexpr uint32_t kRsdpLengthEnd = 24;   // up to and with the RSDP's Length field

std::string Hex(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%" PRIX64, value);
  return buf;
}

std::string Address(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08" PRIX64, value);
  return buf;
}

std::string Hex32(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08" PRIX32, value);
  return buf;
}

uint32_t Dword(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);  // the build target is little-endian, as the tables are
  return v;
}

uint8_t Sum(const uint8_t* p, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return static_cast<uint8_t>(sum);
}

std::string ChecksumWords(const char* prefix, uint8_t sum) {
  if (sum == 0) return std::string(prefix) + "checksum ok";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%schecksum wrong (sum 0x%02X)", prefix, sum);
  return buf;
}

std::string LengthWords(uint64_t length) {
  return std::to_string(length) + " bytes (" + Hex(length) + ")";
}

// True when n bytes from address stay inside the 64-bit address space.
bool Fits(uint64_t address, uint64_t n) { return n == 0 || address <= UINT64_MAX - (n - 1); }

// The signature a node stands for: its label's, or the kernel's record's
// where the label has none.
std::string KnownSignature(const ShownTable& t) {
  if (!t.signature.empty() && t.signature != "????") return t.signature;
  if (t.record && !t.record->signature.empty()) return t.record->signature;
  return t.signature;
}

// Which of the kernel's copies of this signature t is: its place among
// the distinct addresses of tables of that signature, in tree order, from 1
// (a table whose address is not known, as an opened dump's, counts by its
// node).
int Instance(const ShownTable& t, const std::vector<ShownTable>& all, const std::string& signature) {
  std::vector<uint64_t> seen;
  int n = 0;
  for (const ShownTable& u : all) {
    if (u.kind == TableKind::kRsdp || KnownSignature(u) != signature) continue;
    if (u.address) {
      if (std::find(seen.begin(), seen.end(), *u.address) != seen.end()) continue;
      seen.push_back(*u.address);
    }
    ++n;
    if (t.address ? u.address == t.address : !u.address && u.node == t.node) return n;
  }
  return n + 1;  // t itself is not in all: after the others
}

// Whether a source held the copy asked for but refused it as larger than a
// table may be ("... is 17825792 bytes, more than 16777216"): the only
// thing to say of a table whose address is not known, besides that.
bool CopyTooLarge(const std::string& copy_problem) { return copy_problem.find(" bytes, more than ") != std::string::npos; }

// Bytes of a table that could not be read, as offsets into it, and why.
struct ReadGap {
  uint64_t first = 0;
  uint64_t last = 0;
  int error = 0;
};

std::string GapWords(const ReadGap& gap) {
  return gap.first == gap.last ? "byte " + Hex(gap.first) : "bytes " + Hex(gap.first) + "-" + Hex(gap.last);
}

// Reads bytes [from, to) of the table at base into out (sized to at least
// to), a physical page at a time, so that a refusal is told per page.  All
// pages are tried; gap covers the first failed byte to the last failed page.
bool ReadPart(PhysMemory& memory, uint64_t base, uint64_t from, uint64_t to, std::vector<uint8_t>& out,
              ReadGap* gap) {
  bool ok = true;
  for (uint64_t offset = from; offset < to;) {
    const uint64_t address = base + offset;
    const uint64_t piece = std::min(to - offset, kPage - address % kPage);
    int error = 0;
    uint64_t failed_at = address;
    if (!memory.ReadBlock(address, out.data() + offset, piece, &error, &failed_at)) {
      if (failed_at < address || failed_at - address >= piece) failed_at = address;
      if (ok) {
        gap->first = failed_at - base;
        gap->error = error;
        ok = false;
      }
      gap->last = offset + piece - 1;
    }
    offset += piece;
  }
  return ok;
}

// What could be had of one table.
struct Fetched {
  std::string signature;        // from its bytes when read, else the node's
  std::vector<uint8_t> bytes;   // the whole table, or as much of its start as was read
  bool whole = false;
  bool from_copy = false;
  bool facs = false;
  std::optional<uint64_t> length;  // its Length field, where read
  std::string length_problem;      // "length 0x10 not readable (...)"
  std::string read_problem;        // "bytes 0x24-0x73 could not be read: ..."
  std::string copy_problem;        // why the kernel's copy could not stand in
  std::optional<std::vector<uint8_t>> copy;  // the kernel's copy, when it was read
};

std::string RefusedLength(uint64_t length, const char* why) {
  return "length " + Hex(length) + " not readable (" + why + ")";
}

// The rest of a table whose first b.size() bytes are read, up to its
// Length, unless that Length is too_short (the reason), above 16 MiB or
// past the end of the address space.
void ReadToLength(PhysMemory& memory, uint64_t address, std::vector<uint8_t> b, uint32_t length,
                  const char* too_short, Fetched* f) {
  f->length = length;
  if (too_short) {
    f->length_problem = RefusedLength(length, too_short);
  } else if (length > kMaxTableBytes) {
    f->length_problem = RefusedLength(length, "above 16 MiB");
  } else if (!Fits(address, length)) {
    f->length_problem = RefusedLength(length, "it runs past the end of the address space");
  }
  if (!f->length_problem.empty()) {
    f->bytes = std::move(b);
    return;
  }
  const size_t have = b.size();
  b.resize(length);
  ReadGap gap;
  if (!ReadPart(memory, address, have, length, b, &gap)) {
    b.resize(have);
    f->read_problem = GapWords(gap) + " could not be read: " + ReadErrorText(gap.error);
  } else {
    f->whole = true;
  }
  f->bytes = std::move(b);
}

void FetchRsdp(PhysMemory& memory, uint64_t address, Fetched* f) {
  f->signature = "RSDP";
  if (!Fits(address, kRsdpV1Size)) {
    f->read_problem = "it runs past the end of the address space";
    return;
  }
  std::vector<uint8_t> b(kRsdpLengthEnd);
  ReadGap gap;
  if (!ReadPart(memory, address, 0, kRsdpV1Size, b, &gap)) {
    f->read_problem = GapWords(gap) + " could not be read: " + ReadErrorText(gap.error);
    return;
  }
  if (b[15] < 2) {  // ACPI 1.0: 20 bytes, no Length field
    b.resize(kRsdpV1Size);
    f->bytes = std::move(b);
    f->length = kRsdpV1Size;
    f->whole = true;
    return;
  }
  if (!Fits(address, kRsdpLengthEnd) || !ReadPart(memory, address, kRsdpV1Size, kRsdpLengthEnd, b, &gap)) {
    b.resize(kRsdpV1Size);
    f->bytes = std::move(b);
    f->read_problem = Fits(address, kRsdpLengthEnd)
                          ? GapWords(gap) + " could not be read: " + ReadErrorText(gap.error)
                          : "it runs past the end of the address space";
    return;
  }
  const uint32_t length = Dword(b, 20);
  ReadToLength(memory, address, std::move(b), length,
               length < kRsdpSize ? "below the 36 bytes of an ACPI 2.0 RSDP" : nullptr, f);
}

// Memory first: the header (8 bytes where a FACS is expected, else 36),
// its Length checked, then the rest.
void FetchFromMemory(PhysMemory& memory, const ShownTable& t, uint64_t address, Fetched* f) {
  const bool facs_expected = t.kind == TableKind::kFirmwareCtrl || KnownSignature(t) == "FACS";
  uint64_t have = facs_expected ? kFacsHeaderSize : kTableHeaderSize;
  if (!Fits(address, have)) {
    f->read_problem = "its header runs past the end of the address space";
    return;
  }
  std::vector<uint8_t> b(have);
  ReadGap gap;
  if (!ReadPart(memory, address, 0, have, b, &gap)) {
    f->read_problem = GapWords(gap) + " could not be read: " + ReadErrorText(gap.error);
    return;
  }
  f->signature = FirmwareText(b.data(), 4);
  f->facs = std::memcmp(b.data(), "FACS", 4) == 0;
  if (!f->facs && have < kTableHeaderSize) {  // not the FACS it was said to be: a whole header
    b.resize(kTableHeaderSize);
    if (!Fits(address, kTableHeaderSize) || !ReadPart(memory, address, have, kTableHeaderSize, b, &gap)) {
      b.resize(have);
      f->bytes = std::move(b);
      f->read_problem = Fits(address, kTableHeaderSize)
                            ? GapWords(gap) + " could not be read: " + ReadErrorText(gap.error)
                            : "its header runs past the end of the address space";
      return;
    }
    have = kTableHeaderSize;
  }
  const uint32_t length = Dword(b, 4);
  const char* too_short = f->facs && length < kFacsMinLength       ? "below the 64 bytes of a FACS"
                          : !f->facs && length < kTableHeaderSize ? "below the 36-byte header"
                                                                  : nullptr;
  ReadToLength(memory, address, std::move(b), length, too_short, f);
}

// The kernel's copy of t, when it has one (never for the RSDP).
bool ReadCopy(PhysMemory& memory, const ShownTable& t, const std::vector<ShownTable>& all,
              const std::string& signature, std::vector<uint8_t>* out, std::string* err) {
  if (signature.size() != 4) {
    *err = "the kernel's copy cannot be found without the table's signature";
    return false;
  }
  return memory.KernelTableCopy(signature, t.copy_instance ? *t.copy_instance : Instance(t, all, signature),
                                kMaxTableBytes, out, err);
}

// The table from the kernel's copy, where memory did not give it whole.
void TakeCopy(bool have_copy, std::vector<uint8_t> copy, const std::string& copy_err, Fetched* f) {
  const bool copy_facs = copy.size() >= 4 && std::memcmp(copy.data(), "FACS", 4) == 0;
  const size_t needed = copy_facs ? kFacsHeaderSize : kTableHeaderSize;
  if (!have_copy) {
    f->copy_problem = copy_err;
  } else if (copy.size() < needed) {
    f->copy_problem = "the kernel's copy is shorter than a header";
  } else {
    f->bytes = std::move(copy);
    f->signature = FirmwareText(f->bytes.data(), 4);
    f->facs = copy_facs;
    f->length = Dword(f->bytes, 4);
    f->whole = true;
    f->from_copy = true;
  }
}

Fetched Fetch(PhysMemory& memory, const ShownTable& t, const std::vector<ShownTable>& all,
              bool compare_with_copy) {
  Fetched f;
  f.signature = KnownSignature(t);
  if (!t.address) {
    // Only a copy can give a table whose address is not known (an opened
    // dump's table without a boot log).
    std::vector<uint8_t> copy;
    std::string copy_err;
    if (t.kind != TableKind::kRsdp) {
      const bool have_copy = ReadCopy(memory, t, all, KnownSignature(t), &copy, &copy_err);
      TakeCopy(have_copy, std::move(copy), copy_err, &f);
    }
    return f;
  }
  if (t.kind == TableKind::kRsdp) {
    FetchRsdp(memory, *t.address, &f);
    return f;
  }
  FetchFromMemory(memory, t, *t.address, &f);
  if (!f.length_problem.empty()) return f;

  // The copy is looked up by the node's signature, as the tree counts it.
  std::vector<uint8_t> copy;
  std::string copy_err;
  const bool have_copy = (!f.whole || compare_with_copy) &&
                         ReadCopy(memory, t, all, KnownSignature(t), &copy, &copy_err);
  if (f.whole) {
    if (have_copy) f.copy = std::move(copy);
    return f;
  }
  TakeCopy(have_copy, std::move(copy), copy_err, &f);
  return f;
}

// Where a table lies, first to last byte, as far as its length is known.
struct Span {
  uint64_t first;
  uint64_t last;
};

Span SpanOf(uint64_t address, uint64_t length) {
  length = std::clamp<uint64_t>(length, 1, kMaxTableBytes);
  return {address, Fits(address, length) ? address + length - 1 : UINT64_MAX};
}

// The extent of another table of the tree, from its Length in memory or
// else from the kernel's record.
std::optional<Span> OtherSpan(PhysMemory& memory, const ShownTable& u) {
  const uint64_t a = *u.address;
  std::vector<uint8_t> b(kRsdpLengthEnd);
  ReadGap gap;
  if (u.kind == TableKind::kRsdp) {
    if (Fits(a, kRsdpLengthEnd) && ReadPart(memory, a, 0, kRsdpLengthEnd, b, &gap))
      return SpanOf(a, b[15] >= 2 ? Dword(b, 20) : kRsdpV1Size);
  } else if (Fits(a, 8) && ReadPart(memory, a, 0, 8, b, &gap)) {
    return SpanOf(a, Dword(b, 4));
  }
  if (u.record) return SpanOf(a, u.record->length);
  return std::nullopt;
}

}  // namespace

MapPlace RegionWords(const std::vector<MemoryRegion>& regions, uint64_t first, uint64_t last) {
  MapPlace place;
  std::vector<const MemoryRegion*> touching;
  for (const MemoryRegion& r : regions)
    if (r.first <= r.last && r.first <= last && r.last >= first) touching.push_back(&r);
  if (touching.empty()) {
    place.words = "outside the memory map";
    place.partly_outside = true;
    return place;
  }
  std::stable_sort(touching.begin(), touching.end(),
                   [](const MemoryRegion* x, const MemoryRegion* y) { return x->first < y->first; });

  std::vector<std::string>& types = place.types;
  bool gap = false;
  uint64_t next = first;  // the first byte not yet covered
  bool covered_to_end = false;
  for (const MemoryRegion* r : touching) {
    if (std::find(types.begin(), types.end(), r->type) == types.end()) types.push_back(r->type);
    if (covered_to_end) continue;
    if (r->first > next) gap = true;
    if (r->last >= last) covered_to_end = true;
    else next = std::max(next, r->last + 1);
  }
  if (!covered_to_end) gap = true;

  std::string list;
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) list += " and ";  // never ", ": that parts the details line
    list += types[i];
  }
  place.partly_outside = gap;
  place.words = gap ? "partly in " + list + " and partly outside the memory map" : "in " + list;
  return place;
}

bool ReadTableBytes(PhysMemory& memory, const ShownTable& t, const std::vector<ShownTable>& all,
                    TableBytes* out, std::string* err) {
  Fetched f = Fetch(memory, t, all, false);
  // An RSDP the kernel's record placed where memory holds no "RSD PTR "
  // has no bytes of its own to give.
  if (f.whole && t.kind == TableKind::kRsdp &&
      (f.bytes.size() < sizeof kRsdpSignature ||
       std::memcmp(f.bytes.data(), kRsdpSignature, sizeof kRsdpSignature) != 0)) {
    if (err) *err = "RSDP at " + Address(t.address.value_or(0)) + ": the bytes there are not an RSDP (no \"RSD PTR \")";
    return false;
  }
  if (f.whole) {
    out->bytes = std::move(f.bytes);
    out->from_kernel_copy = f.from_copy;
    return true;
  }
  if (!err) return false;
  if (!t.address) {
    *err = "the address of " + f.signature + " is not known";
    if (CopyTooLarge(f.copy_problem)) *err += ", and " + f.copy_problem;
  } else if (!f.length_problem.empty()) {
    *err = f.signature + " at " + Address(*t.address) + ": " + f.length_problem;
  } else {
    // "bytes 0x24-0x73 could not be read: ..." names the table after the bytes.
    std::string problem = f.read_problem;
    const std::string table = f.signature + " at " + Address(*t.address);
    const size_t verb = problem.find(" could not be read");
    if (problem.rfind("byte", 0) == 0 && verb != std::string::npos)
      *err = problem.substr(0, verb) + " of " + table + problem.substr(verb);
    else
      *err = table + " could not be read: " + problem;
    if (!f.copy_problem.empty()) *err += ", and " + f.copy_problem;
  }
  return false;
}

std::string DescribeTable(PhysMemory& memory, const ShownTable& t, const std::vector<ShownTable>& all,
                          const std::vector<MemoryRegion>& regions) {
  const Fetched f = Fetch(memory, t, all, true);
  const RecordTable* rec = t.record ? &*t.record : nullptr;
  const std::vector<uint8_t>& b = f.bytes;
  std::vector<std::string> parts;

  const bool rsdp = t.kind == TableKind::kRsdp;
  std::string signature = f.signature;
  if (!rsdp && b.size() >= 4) signature = FirmwareText(b.data(), 4);
  if (signature.empty()) signature = "????";
  if (!t.address && !f.whole)
    return signature + ", address not known" + (CopyTooLarge(f.copy_problem) ? ": " + f.copy_problem : "");
  const uint64_t address = t.address.value_or(0);
  parts.push_back(t.address ? signature + " at " + Address(address) : signature + ", address not known");

  const bool facs = f.facs || (b.size() < 4 && signature == "FACS");
  // The header fields: from the bytes read, else from the kernel's record.
  const size_t header = rsdp ? kRsdpV1Size : facs ? kFacsMinLength : kTableHeaderSize;
  const bool have_header = b.size() >= header;

  std::optional<uint64_t> length = f.length;
  if (!length && rec) length = rec->length;
  if (!f.length_problem.empty()) parts.push_back(f.length_problem);
  else if (length) parts.push_back(LengthWords(*length));

  std::optional<unsigned> revision;
  if (have_header) revision = rsdp ? b[15] : facs ? b[32] : b[8];
  else if (rec && rec->revision) revision = *rec->revision;
  if (revision) parts.push_back((facs ? "version " : "revision ") + std::to_string(*revision));

  if (facs) {
    parts.push_back("no checksum");
  } else if (rsdp) {
    parts.push_back(b.size() >= kRsdpV1Size ? ChecksumWords("", Sum(b.data(), kRsdpV1Size))
                                            : "checksum not known");
    if (revision && *revision >= 2)
      parts.push_back(f.whole ? ChecksumWords("extended ", Sum(b.data(), b.size()))
                              : "extended checksum not known");
  } else {
    parts.push_back(f.whole ? ChecksumWords("", Sum(b.data(), b.size())) : "checksum not known");
  }

  if (!facs) {
    if (rsdp && have_header) {
      parts.push_back("OEM \"" + FirmwareText(b.data() + 9, 6) + "\"");
    } else if (have_header) {
      parts.push_back("OEM \"" + FirmwareText(b.data() + 10, 6) + "\" \"" + FirmwareText(b.data() + 16, 8) +
                      "\" revision " + Hex32(Dword(b, 24)));
      parts.push_back("creator \"" + FirmwareText(b.data() + 28, 4) + "\" revision " + Hex32(Dword(b, 32)));
    } else if (rec && !rec->oem_id.empty()) {
      std::string oem = "OEM \"" + rec->oem_id + "\"";
      if (!rsdp) oem += " \"" + rec->oem_table_id + "\"";
      if (rec->oem_revision) oem += " revision " + Hex32(*rec->oem_revision);
      parts.push_back(oem);
      if (!rec->creator_id.empty() || rec->creator_revision) {
        std::string creator = "creator \"" + rec->creator_id + "\"";
        if (rec->creator_revision) creator += " revision " + Hex32(*rec->creator_revision);
        parts.push_back(creator);
      }
    }
  }

  // Its extent: the Length where it is readable, else its header.  Where
  // its address is not known, it lies nowhere: no region, no overlaps.
  uint64_t extent = header;
  if (f.whole) extent = b.size();
  else if (f.length_problem.empty() && length) extent = *length;
  const Span span = SpanOf(address, extent);
  if (t.address) parts.push_back(RegionWords(regions, span.first, span.last).words);

  std::vector<uint64_t> seen{address};
  std::string overlaps;
  for (const ShownTable& u : all) {
    if (!t.address || !u.address || std::find(seen.begin(), seen.end(), *u.address) != seen.end()) continue;
    seen.push_back(*u.address);
    const std::optional<Span> other = OtherSpan(memory, u);
    if (!other || other->first > span.last || other->last < span.first) continue;
    overlaps += (overlaps.empty() ? "overlaps " : " and ") + KnownSignature(u) + " at " + Address(*u.address);
  }
  if (!overlaps.empty()) parts.push_back(overlaps);

  if (f.from_copy && !t.address) {
    // Nothing but the copy could give it: no more to say.
  } else if (f.from_copy) {
    parts.push_back("from the kernel's copy");
  } else if (f.whole && f.copy) {
    parts.push_back(*f.copy == b ? "the kernel's copy is identical" : "the kernel's copy differs");
  } else if (!f.whole && !f.read_problem.empty()) {
    parts.push_back(f.read_problem);
  }

  std::string line;
  for (const std::string& p : parts) line += (line.empty() ? "" : ", ") + p;
  return line;
}

std::string AcpidumpText(const std::string& signature, uint64_t address, const std::vector<uint8_t>& bytes) {
  // "%4.4s": at most four characters; anything unprintable as '.', so that
  // no byte can break the line that acpixtract looks for.
  std::string sig;
  for (size_t i = 0; i < signature.size() && i < 4 && signature[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(signature[i]);
    sig += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  }
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s @ 0x%016" PRIX64 "\n", sig.c_str(), address);
  std::string text = buf;
  text.reserve(text.size() + bytes.size() / 16 * 78 + 80);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t line = 0; line < bytes.size(); line += 16) {
    std::snprintf(buf, sizeof buf, "%8.4zX: ", line);
    text += buf;
    for (size_t j = 0; j < 16; ++j) {
      if (line + j < bytes.size()) {
        const uint8_t c = bytes[line + j];
        const char hex[3] = {kDigits[c >> 4], kDigits[c & 0xF], ' '};
        text.append(hex, 3);
      } else {
        text += "   ";
      }
    }
    text += ' ';
    for (size_t j = 0; j < 16 && line + j < bytes.size(); ++j) {
      const uint8_t c = bytes[line + j];
      text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    text += '\n';
  }
  text += '\n';
  return text;
}

}  // namespace norvane
