#include "kernel_record.h"

#include <cstring>

#include "discovery.h"
#include "table_line.h"

namespace norvane {
namespace {

// Bytes as the program shows firmware text: control bytes as '.'.
std::string ShowText(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    text += b == 0 ? std::string(".") : FirmwareText(&b, 1);
  }
  return text;
}

// ShowText, cut to at most max bytes without splitting a character.
std::string ShowTextBounded(std::string_view bytes, size_t max) {
  std::string text;
  for (const char c : bytes) {
    const std::string shown = ShowText(std::string_view(&c, 1));
    if (text.size() + shown.size() > max) break;
    text += shown;
  }
  return text;
}

// A table line as the record keeps it: its text shown as the program
// shows firmware text, the signature without the blanks that pad it.
RecordTable FromLine(const TableLine& line) {
  RecordTable t;
  t.signature = ShowText(line.signature);
  while (!t.signature.empty() && t.signature.back() == ' ') t.signature.pop_back();
  t.address = line.address;
  t.length = line.length;
  t.revision = line.revision;
  t.oem_id = ShowText(line.oem_id);
  t.oem_table_id = ShowText(line.oem_table_id);
  t.oem_revision = line.oem_revision;
  t.creator_id = ShowText(line.creator_id);
  t.creator_revision = line.creator_revision;
  t.replaced_by = line.replaced_by;
  return t;
}

class Parser {
 public:
  explicit Parser(KernelRecord* record) : record_(record) {}

  // Takes one line of the list (after the RSDP's); false when it ends the list.
  bool Take(std::string_view m, const ListLine& line) {
    switch (line.kind) {
      case ListLineKind::kAcpica:
      case ListLineKind::kTaint:
        return true;
      case ListLineKind::kUpgradeOverride:
      case ListLineKind::kOldOverride:
        Note(m);
        return true;
      case ListLineKind::kUpgradeInstall:
        Note(m);
        installing_ = true;
        return true;
      case ListLineKind::kTable:
        break;
    }
    RecordTable t = FromLine(*line.table);
    const bool override = t.replaced_by.has_value();

    if (installing_) {  // a table from the initrd, not one the root lists
      installing_ = false;
      return true;
    }
    if (replaced_ && !override && t.signature == replaced_signature_ && t.address == replaced_address_) {
      // The replacing table's own line: its fields go to the line it replaced.
      replaced_ = false;
      RecordTable& old = EntryAt(replaced_entry_);
      old.length = t.length;
      old.revision = t.revision;
      old.oem_id = t.oem_id;
      old.oem_table_id = t.oem_table_id;
      old.oem_revision = t.oem_revision;
      old.creator_id = t.creator_id;
      old.creator_revision = t.creator_revision;
      return true;
    }
    replaced_ = false;
    if (override) Note(m);
    if (t.address >= kKernelVirtualStart) return true;
    if (taken_ >= kMaxRecordTables) return false;
    ++taken_;

    const bool is_root = !record_->root && (t.signature == "XSDT" || t.signature == "RSDT");
    if (override) {
      replaced_ = true;
      replaced_signature_ = t.signature;
      replaced_address_ = *t.replaced_by;
      replaced_entry_ = is_root ? kRootEntry : record_->tables.size();
    }
    if (is_root) {
      record_->root = std::move(t);
      in_facp_ = false;
      return true;
    }
    if (t.signature == "FACS" || t.signature == "DSDT") {
      t.facp_child = in_facp_;
    } else {
      in_facp_ = t.signature == "FACP";
    }
    record_->tables.push_back(std::move(t));
    return true;
  }

 private:
  static constexpr size_t kRootEntry = static_cast<size_t>(-1);

  RecordTable& EntryAt(size_t entry) {
    return entry == kRootEntry ? *record_->root : record_->tables[entry];
  }

  void Note(std::string_view m) {
    if (record_->overrides.size() >= kMaxRecordOverrides) return;
    record_->overrides.push_back(ShowTextBounded(UnescapeKernelText(m.substr(0, kMaxOverrideBytes * 4)),
                                                 kMaxOverrideBytes));
  }

  KernelRecord* record_;
  size_t taken_ = 0;
  bool in_facp_ = false;  // the last table taken was a FACP or one of its children
  bool installing_ = false;
  bool replaced_ = false;
  std::string replaced_signature_;
  uint64_t replaced_address_ = 0;
  size_t replaced_entry_ = 0;
};

}  // namespace

std::optional<KernelRecord> ParseKernelLog(std::string_view text) {
  std::optional<KernelRecord> record;
  std::optional<Parser> parser;
  TableListBlock block;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view m = BootLogMessage(text.substr(pos, end - pos));
    pos = end + 1;

    ListLine line;
    const TableListBlock::Step step = block.Take(m, &line);
    if (step == TableListBlock::Step::kBefore) continue;
    if (step == TableListBlock::Step::kEnded) break;
    if (!record) {  // the RSDP's line starts the list
      record.emplace();
      record->rsdp = FromLine(*line.table);
      parser.emplace(&*record);
      continue;
    }
    if (!parser->Take(m, line)) break;
  }
  return record;
}

std::vector<RecordTable> KernelRecord::RootEntries(size_t max) const {
  std::vector<RecordTable> entries;
  for (const RecordTable& t : tables) {
    if (entries.size() >= max) break;
    if (!t.facp_child) entries.push_back(t);
  }
  return entries;
}

const RecordTable* KernelRecord::TableAt(uint64_t address) const {
  if (rsdp.address == address) return &rsdp;
  if (root && root->address == address) return &*root;
  for (const RecordTable& t : tables) {
    if (t.address == address) return &t;
  }
  return nullptr;
}

std::vector<RecordTable> KernelRecord::FacpChildren() const {
  size_t last_facp = tables.size();
  for (size_t i = 0; i < tables.size(); ++i) {
    if (tables[i].signature == "FACP" && !tables[i].facp_child) last_facp = i;
  }
  std::vector<RecordTable> children;
  for (size_t i = last_facp + 1; i < tables.size() && tables[i].facp_child; ++i) {
    children.push_back(tables[i]);
  }
  return children;
}

}  // namespace norvane
