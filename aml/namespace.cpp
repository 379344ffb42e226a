// The reader of the AML byte code's definitions.  Each table's term list is
// walked as the kernel's first load pass walks it: named objects are
// created in the scope the name string gives, Scope and the object kinds
// that open a scope (Device, Processor, PowerResource, ThermalZone) are
// entered, If/Else/While blocks entered with their definitions marked
// conditional.  Method bodies are not entered for definitions; once every
// table is read (so that each method's argument count is known) they are
// scanned for name references and string literals.  Nothing is evaluated.
#include "namespace.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace norvane::aml {
namespace {

// Nesting of terms (term lists and arguments alike) read in one walk.
constexpr int kMaxDepth = 128;
// Segments of one name string.
constexpr size_t kMaxSegments = 255;
// Levels of the namespace tree.
constexpr int kMaxLevels = 255;

uint32_t Seg(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

std::string SegText(uint32_t seg) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((seg >> (8 * i)) & 0xFF);
  while (s.size() > 1 && s.back() == '_') s.pop_back();
  return s;
}

// A name string as read: how many parent prefixes, whether rooted, segments.
struct NameString {
  bool root = false;
  int parents = 0;
  std::vector<uint32_t> segs;
  uint32_t offset = 0;
  std::string Written() const {
    std::string s = root ? "\\" : std::string(size_t(parents), '^');
    for (size_t i = 0; i < segs.size(); ++i) {
      if (i) s += '.';
      s += SegText(segs[i]);
    }
    return s;
  }
  bool Single() const { return !root && parents == 0 && segs.size() == 1; }
};

struct Node {
  uint32_t seg = 0;
  int parent = -1;
  int level = 0;
  std::vector<int> children;  // in creation order
  int def = -1;               // index into defs of the first definition
  std::vector<int> dups;      // later definitions
  bool predefined = false;
  ObjectType predefined_type = ObjectType::kScope;
  int external = -1;          // index into defs of the first External naming it
  bool scope_target = false;  // named by a Scope
  int scope_table = -1;       // where a Scope or External first named it
  uint32_t scope_offset = 0;
  Condition scope_condition = Condition::kNone;
  int ext_args = -1;          // an External MethodObj's argument count
  // Touched inside a Scope its parent's path had not been defined for:
  // moves with that Scope's row once a table defines the parent (Detach).
  bool from_skipped = false;
  // The row of a Scope read before any table defined its path (Detach).
  bool later = false;
};

struct Def {
  int node = -1;
  Object o;
  bool skipped = false;  // inside a Scope the kernel skips: never created
};

// A method body to scan once all tables are read.
struct Body {
  int table = 0;
  uint32_t begin = 0, end = 0;
  int scope = 0;   // the method's node
};

enum class ValueKind { kNone, kInteger, kString, kBuffer, kPackage, kName };
struct Value {
  ValueKind kind = ValueKind::kNone;
  uint64_t integer = 0;
  uint64_t count = 0;       // a package's element count
  bool count_known = false;
  std::string text;
};

class Reader {
 public:
  explicit Reader(std::span<const TableInput> tables) : tables_(tables) {
    nodes_.push_back({});  // the root
    nodes_[0].predefined = true;
    for (auto [seg, type] : {std::pair{Seg("_GPE"), ObjectType::kScope}, {Seg("_PR_"), ObjectType::kScope},
                             {Seg("_SB_"), ObjectType::kDevice}, {Seg("_SI_"), ObjectType::kScope},
                             {Seg("_TZ_"), ObjectType::kDevice}, {Seg("_REV"), ObjectType::kInteger},
                             {Seg("_OS_"), ObjectType::kString}, {Seg("_GL_"), ObjectType::kMutex},
                             {Seg("_OSI"), ObjectType::kMethod}}) {
      int n = Child(0, seg, true);
      nodes_[size_t(n)].predefined = true;
      nodes_[size_t(n)].predefined_type = type;
    }
  }

  Namespace Run() {
    for (size_t t = 0; t < tables_.size(); ++t) {
      const TableInput& in = tables_[t];
      ns_.tables.push_back({in.name, in.oem_table_id, 0, 0, {}});
      table_ = int(t);
      bytes_ = in.bytes;
      if (bytes_.size() < 36) {
        ns_.tables.back().error = "shorter than its 36-byte header";
        continue;
      }
      uint32_t length = uint32_t(bytes_[4]) | uint32_t(bytes_[5]) << 8 | uint32_t(bytes_[6]) << 16 |
                        uint32_t(bytes_[7]) << 24;
      if (length < 36) {
        ns_.tables.back().error = "its Length is below its 36-byte header";
        continue;
      }
      uint32_t end = uint32_t(std::min<uint64_t>(length, bytes_.size()));
      if (length > bytes_.size()) ns_.tables.back().error = "its Length passes its bytes";
      revision_ = bytes_[8];
      in_method_ = false;
      TermList(36, end, 0, Condition::kNone, 0);
    }
    in_method_ = true;
    for (const Body& b : bodies_) {
      table_ = b.table;
      bytes_ = tables_[size_t(b.table)].bytes;
      revision_ = bytes_[8];
      method_ = b.scope;
      method_path_ = PathOf(b.scope);
      TermList(b.begin, b.end, b.scope, Condition::kNone, 0);
    }
    Build();
    return std::move(ns_);
  }

 private:
  // --- the namespace ---

  int Child(int parent, uint32_t seg, bool create) {
    auto key = (uint64_t(uint32_t(parent)) << 32) | seg;
    auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    if (!create || nodes_[size_t(parent)].level >= kMaxLevels) return -1;
    int n = int(nodes_.size());
    nodes_.push_back({});
    nodes_.back().seg = seg;
    nodes_.back().parent = parent;
    nodes_.back().level = nodes_[size_t(parent)].level + 1;
    nodes_[size_t(parent)].children.push_back(n);
    index_.emplace(key, n);
    return n;
  }

  bool Exists(int n) const {
    const Node& node = nodes_[size_t(n)];
    return node.predefined || (node.def >= 0 && !defs_[size_t(node.def)].skipped);
  }

  // Notes that n was named inside the Scope being skipped (skipping_).
  void MarkSkipped(int n) {
    if (skipping_ < 0) return;
    for (int c = n; c > 0; c = nodes_[size_t(c)].parent) {
      if (nodes_[size_t(c)].parent == skipping_) {
        nodes_[size_t(c)].from_skipped = true;
        return;
      }
    }
  }

  // The first definition of n comes after a Scope (n) that the kernel
  // skipped, as the path did not exist then (AE_NOT_FOUND).  What that
  // Scope put beneath n moves to a row of its own, just before n's, and n
  // starts afresh: the kernel never created any of it, so a later table's
  // objects of the same names are not defined twice.
  void Detach(int n) {
    const int o = int(nodes_.size());
    nodes_.push_back({});
    Node& row = nodes_.back();
    Node& node = nodes_[size_t(n)];
    row.seg = node.seg;
    row.parent = node.parent;
    row.level = node.level;
    row.scope_target = true;
    row.scope_table = node.scope_table;
    row.scope_offset = node.scope_offset;
    row.scope_condition = node.scope_condition;
    row.later = true;
    std::vector<int> kept;
    for (int c : node.children) {
      Node& child = nodes_[size_t(c)];
      if (!child.from_skipped) {
        kept.push_back(c);
        continue;
      }
      index_.erase((uint64_t(uint32_t(n)) << 32) | child.seg);
      index_.emplace((uint64_t(uint32_t(o)) << 32) | child.seg, c);
      child.parent = o;
      row.children.push_back(c);
    }
    node.children = std::move(kept);
    node.scope_target = false;
    std::vector<int>& siblings = nodes_[size_t(node.parent)].children;
    siblings.insert(std::find(siblings.begin(), siblings.end(), n), o);
  }

  // The node a name string names from scope, created where missing.
  // search: a single segment is looked for upward first, as the kernel
  // does for names it looks up rather than creates.
  int Resolve(const NameString& name, int scope, bool search) {
    if (search && name.Single()) {
      for (int s = scope; s >= 0; s = nodes_[size_t(s)].parent) {
        int c = Child(s, name.segs[0], false);
        if (c >= 0 && Exists(c)) return c;
      }
    }
    int n = name.root ? 0 : scope;
    for (int i = 0; i < name.parents && n > 0; ++i) n = nodes_[size_t(n)].parent;
    for (uint32_t seg : name.segs)
      if ((n = Child(n, seg, true)) < 0) return -1;
    return n;
  }

  // The absolute path a name string gives from scope, without a search.
  std::string ResolvedPath(const NameString& name, int scope) const {
    int n = name.root ? 0 : scope;
    for (int i = 0; i < name.parents && n > 0; ++i) n = nodes_[size_t(n)].parent;
    std::string path = PathOf(n);
    for (uint32_t seg : name.segs) {
      if (path.size() > 1) path += '.';
      path += SegText(seg);
    }
    return path;
  }

  // The existing node a name string names, without creating any.
  int Lookup(const NameString& name, int scope) const {
    if (name.segs.empty()) return -1;
    auto child = [this](int p, uint32_t seg) {
      auto it = index_.find((uint64_t(uint32_t(p)) << 32) | seg);
      return it == index_.end() ? -1 : it->second;
    };
    if (name.Single()) {
      for (int s = scope; s >= 0; s = nodes_[size_t(s)].parent) {
        int c = child(s, name.segs[0]);
        if (c >= 0 && (Exists(c) || nodes_[size_t(c)].ext_args >= 0)) return c;
      }
      return -1;
    }
    int n = name.root ? 0 : scope;
    for (int i = 0; i < name.parents && n > 0; ++i) n = nodes_[size_t(n)].parent;
    for (uint32_t seg : name.segs) {
      n = child(n, seg);
      if (n < 0) return -1;
    }
    return n;
  }

  // A method's argument count for a name invoked in code; 0 where it names
  // no method known.
  int ArgsOf(const NameString& name, int scope) const {
    int n = Lookup(name, scope);
    if (n < 0) return 0;
    const Node& node = nodes_[size_t(n)];
    if (node.def >= 0) {
      const Object& o = defs_[size_t(node.def)].o;
      return o.type == ObjectType::kMethod ? std::max(0, o.arg_count) : 0;
    }
    return node.ext_args > 0 ? node.ext_args : 0;
  }

  // Records a definition of name in scope; the node it made (for a scope
  // to enter), or -1 where the kernel refuses it.
  int Define(const NameString& name, int scope, ObjectType type, uint32_t offset, Condition cond,
             Def** made) {
    *made = nullptr;
    if (name.segs.empty()) return -1;
    int n = Resolve(name, scope, false);
    if (n < 0) {
      Skipped();
      return -1;
    }
    MarkSkipped(n);
    if (skipping_ < 0 && nodes_[size_t(n)].def < 0 && nodes_[size_t(n)].scope_target) Detach(n);
    Node& node = nodes_[size_t(n)];
    defs_.push_back({n, {}, skipping_ >= 0});
    Def& d = defs_.back();
    d.o.type = type;
    d.o.table = table_;
    d.o.offset = offset;
    d.o.condition = cond;
    ++ns_.tables[size_t(table_)].objects;
    int di = int(defs_.size() - 1);
    if (node.predefined) {
      // The kernel's own objects cannot be created again.
      d.o.refused = true;
      node.dups.push_back(di);
      *made = &defs_.back();
      return -1;
    }
    if (node.def < 0) {
      node.def = di;
      *made = &defs_.back();
      return n;
    }
    Def& first = defs_[size_t(node.def)];
    // Alternatives of one If/Else in one table: only one is created.
    bool alternatives = first.o.table == table_ && first.o.condition != Condition::kNone &&
                        cond != Condition::kNone;
    if (!alternatives) d.o.refused = true;
    node.dups.push_back(di);
    *made = &defs_[size_t(di)];
    return d.o.refused ? -1 : n;
  }

  // --- bytes ---

  bool Byte(uint32_t& p, uint32_t end, uint8_t* v) const {
    if (p >= end) return false;
    *v = bytes_[p++];
    return true;
  }
  bool Int(uint32_t& p, uint32_t end, int n, uint64_t* v) const {
    if (end < p || end - p < uint32_t(n)) return false;
    uint64_t x = 0;
    for (int i = 0; i < n; ++i) x |= uint64_t(bytes_[p + uint32_t(i)]) << (8 * i);
    p += uint32_t(n);
    *v = x;
    return true;
  }

  // A PkgLength at p; *pkg_end is where the package ends (bounded by end).
  bool PkgLength(uint32_t& p, uint32_t end, uint32_t* pkg_end) const {
    uint32_t start = p;
    uint32_t len;
    if (!PkgLengthValue(p, end, &len)) return false;
    if (len < p - start || len > end - start) return false;
    *pkg_end = start + len;
    return true;
  }
  // A field's bit length: a PkgLength that counts no bytes.
  bool BitLength(uint32_t& p, uint32_t end, uint32_t* bits) const { return PkgLengthValue(p, end, bits); }
  // The value of the PkgLength encoding at p: a lead byte whose top two
  // bits count the bytes that follow.
  bool PkgLengthValue(uint32_t& p, uint32_t end, uint32_t* value) const {
    uint8_t lead;
    if (!Byte(p, end, &lead)) return false;
    int more = lead >> 6;
    uint32_t len = more ? lead & 0x0F : lead & 0x3F;
    for (int i = 0; i < more; ++i) {
      uint8_t b;
      if (!Byte(p, end, &b)) return false;
      len |= uint32_t(b) << (4 + 8 * i);
    }
    *value = len;
    return true;
  }

  static bool LeadChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
  static bool NameChar(uint8_t c) { return LeadChar(c) || (c >= '0' && c <= '9'); }

  bool NameSeg(uint32_t& p, uint32_t end, uint32_t* seg) const {
    uint64_t v;
    uint32_t q = p;
    if (!Int(q, end, 4, &v)) return false;
    if (!LeadChar(uint8_t(v)) || !NameChar(uint8_t(v >> 8)) || !NameChar(uint8_t(v >> 16)) ||
        !NameChar(uint8_t(v >> 24)))
      return false;
    *seg = uint32_t(v);
    p = q;
    return true;
  }

  bool ReadName(uint32_t& p, uint32_t end, NameString* name) const {
    name->offset = p;
    name->root = false;
    name->parents = 0;
    name->segs.clear();
    uint32_t q = p;
    if (q < end && bytes_[q] == '\\') {
      name->root = true;
      ++q;
    } else {
      while (q < end && bytes_[q] == '^') {
        ++name->parents;
        ++q;
      }
    }
    if (q >= end) return false;
    uint8_t c = bytes_[q];
    size_t count = 1;
    if (c == 0x00) {
      ++q;
      count = 0;
    } else if (c == 0x2E) {
      ++q;
      count = 2;
    } else if (c == 0x2F) {
      ++q;
      if (q >= end) return false;
      count = bytes_[q++];
      if (count == 0 || count > kMaxSegments) return false;
    }
    for (size_t i = 0; i < count; ++i) {
      uint32_t seg;
      if (!NameSeg(q, end, &seg)) return false;
      name->segs.push_back(seg);
    }
    p = q;
    return true;
  }

  static bool NameStart(uint8_t c) { return LeadChar(c) || c == '\\' || c == '^' || c == 0x2E || c == 0x2F; }

  // --- terms ---

  void Skipped() {
    ++ns_.tables[size_t(table_)].skipped;
    ++ns_.skipped;
  }

  // A term list from p to end in scope.  A term that cannot be read skips
  // the rest of the list.
  void TermList(uint32_t p, uint32_t end, int scope, Condition cond, int depth) {
    if (depth > kMaxDepth) {
      Skipped();
      return;
    }
    while (p < end) {
      if (!Term(p, end, scope, cond, depth + 1, nullptr)) {
        Skipped();
        return;
      }
    }
  }

  // A name looked up: in a method body, or at load (module-level code, a
  // field's region, an alias's source), where the kernel looks it up too.
  void Reference(const NameString& name, int scope) {
    if (name.segs.empty()) return;
    aml::Reference r;
    r.written = name.Written();
    r.search = name.Single();
    int found = r.search ? Lookup(name, scope) : -1;
    r.resolved = found >= 0 ? PathOf(found) : ResolvedPath(name, scope);
    r.method = in_method_ ? method_path_ : std::string();
    r.table = table_;
    r.offset = name.offset;
    ns_.references.push_back(std::move(r));
  }

  std::string PathOf(int n) const {
    if (n <= 0) return "\\";
    std::vector<uint32_t> segs;
    for (int s = n; s > 0; s = nodes_[size_t(s)].parent) segs.push_back(nodes_[size_t(s)].seg);
    std::string path = "\\";
    for (size_t i = segs.size(); i-- > 0;) {
      path += SegText(segs[i]);
      if (i) path += '.';
    }
    return path;
  }

  // n arguments, each a term.
  bool Args(uint32_t& p, uint32_t end, int n, int scope, Condition cond, int depth) {
    for (int i = 0; i < n; ++i)
      if (!Term(p, end, scope, cond, depth + 1, nullptr)) return false;
    return true;
  }

  // Reads one term at p (advancing p); definitions are recorded, values
  // reported in *value where asked.
  bool Term(uint32_t& p, uint32_t end, int scope, Condition cond, int depth, Value* value) {
    if (depth > kMaxDepth || p >= end) return false;
    const uint32_t at = p;
    uint8_t op = bytes_[p];
    if (NameStart(op)) {
      NameString name;
      if (!ReadName(p, end, &name)) return false;
      Reference(name, scope);
      if (value) {
        value->kind = ValueKind::kName;
        value->text = name.Written();
      }
      return Args(p, end, ArgsOf(name, scope), scope, cond, depth);
    }
    ++p;
    uint64_t v;
    uint8_t b;
    switch (op) {
      case 0x00: case 0x01: case 0xFF:  // Zero, One, Ones
        if (value) {
          value->kind = ValueKind::kInteger;
          value->integer = op == 0xFF ? (revision_ < 2 ? 0xFFFFFFFFu : ~uint64_t{0}) : op;
        }
        return true;
      case 0x0A: case 0x0B: case 0x0C: case 0x0E: {  // Byte, Word, DWord, QWord constants
        int n = op == 0x0A ? 1 : op == 0x0B ? 2 : op == 0x0C ? 4 : 8;
        if (!Int(p, end, n, &v)) return false;
        if (value) {
          value->kind = ValueKind::kInteger;
          value->integer = v;
        }
        return true;
      }
      case 0x0D: {  // String
        uint32_t q = p;
        while (q < end && bytes_[q] != 0) ++q;
        if (q >= end) return false;
        StringLiteral s;
        s.text.assign(reinterpret_cast<const char*>(&bytes_[p]), q - p);
        s.scope = in_method_ ? method_path_ : PathOf(scope);
        s.in_method = in_method_;
        s.table = table_;
        s.offset = at;
        if (value) {
          value->kind = ValueKind::kString;
          value->text = s.text;
        }
        ns_.strings.push_back(std::move(s));
        p = q + 1;
        return true;
      }
      case 0x06: {  // Alias SourceObject AliasObject
        NameString source, alias;
        if (!ReadName(p, end, &source) || !ReadName(p, end, &alias)) return false;
        Reference(source, scope);
        if (!in_method_) {
          Def* d;
          Define(alias, scope, ObjectType::kAlias, at, cond, &d);
          if (d) d->o.value = source.Written();
        }
        return true;
      }
      case 0x08: {  // Name NameString DataRefObject
        NameString name;
        if (!ReadName(p, end, &name)) return false;
        Value data;
        if (!Term(p, end, scope, cond, depth + 1, &data)) return false;
        if (!in_method_) {
          ObjectType type = data.kind == ValueKind::kString    ? ObjectType::kString
                            : data.kind == ValueKind::kBuffer  ? ObjectType::kBuffer
                            : data.kind == ValueKind::kPackage ? ObjectType::kPackage
                                                               : ObjectType::kInteger;
          Def* d;
          Define(name, scope, type, at, cond, &d);
          if (d) {
            d->o.value = ValueText(name.segs.empty() ? 0 : name.segs.back(), data);
            if (data.kind == ValueKind::kInteger) d->o.integer = data.integer;
          }
        }
        return true;
      }
      case 0x10: {  // Scope PkgLength NameString TermList
        uint32_t pkg_end;
        NameString name;
        if (!PkgLength(p, end, &pkg_end) || !ReadName(p, pkg_end, &name)) return false;
        if (in_method_) {
          TermList(p, pkg_end, scope, cond, depth);
        } else {
          int n = name.segs.empty() ? (name.root ? 0 : scope) : Resolve(name, scope, true);
          if (n < 0) return false;
          MarkSkipped(n);
          Node& node = nodes_[size_t(n)];
          const bool missing = !Exists(n);
          if (!node.scope_target && missing) {
            node.scope_target = true;
            node.scope_table = table_;
            node.scope_offset = at;
            node.scope_condition = cond;
          }
          // The kernel finds no such path and skips the Scope and all it
          // holds (AE_NOT_FOUND), even where a later table defines it.
          const int outer = skipping_;
          if (missing && skipping_ < 0) skipping_ = n;
          TermList(p, pkg_end, n, cond, depth);
          skipping_ = outer;
        }
        p = pkg_end;
        return true;
      }
      case 0x11: {  // Buffer PkgLength BufferSize ByteList
        uint32_t pkg_end;
        if (!PkgLength(p, end, &pkg_end)) return false;
        Value size;
        if (!Term(p, pkg_end, scope, cond, depth + 1, &size)) return false;
        if (value) {
          value->kind = ValueKind::kBuffer;
          value->count_known = size.kind == ValueKind::kInteger;
          value->count = size.integer;
        }
        p = pkg_end;
        return true;
      }
      case 0x12: case 0x13: {  // Package, VarPackage
        uint32_t pkg_end;
        if (!PkgLength(p, end, &pkg_end)) return false;
        Value count;
        if (op == 0x12) {
          if (!Byte(p, pkg_end, &b)) return false;
          count.kind = ValueKind::kInteger;
          count.integer = b;
        } else if (!Term(p, pkg_end, scope, cond, depth + 1, &count)) {
          return false;
        }
        // The elements, for their strings and names; what cannot be read is
        // left at the package's end.
        while (p < pkg_end) {
          if (NameStart(bytes_[p])) {
            NameString name;
            if (!ReadName(p, pkg_end, &name)) break;
            Reference(name, scope);
          } else if (!Term(p, pkg_end, scope, cond, depth + 1, nullptr)) {
            break;
          }
        }
        if (value) {
          value->kind = ValueKind::kPackage;
          value->count_known = count.kind == ValueKind::kInteger;
          value->count = count.integer;
        }
        p = pkg_end;
        return true;
      }
      case 0x14: {  // Method PkgLength NameString MethodFlags TermList
        uint32_t pkg_end;
        NameString name;
        if (!PkgLength(p, end, &pkg_end) || !ReadName(p, pkg_end, &name) || !Byte(p, pkg_end, &b)) return false;
        if (!in_method_) {
          Def* d;
          int n = Define(name, scope, ObjectType::kMethod, at, cond, &d);
          if (d) {
            d->o.arg_count = b & 7;
            d->o.serialized = (b & 8) != 0;
          }
          if (n >= 0) bodies_.push_back({table_, p, pkg_end, n});
        }
        p = pkg_end;
        return true;
      }
      case 0x15: {  // External NameString ObjectType ArgumentCount
        NameString name;
        uint8_t type, args;
        if (!ReadName(p, end, &name) || !Byte(p, end, &type) || !Byte(p, end, &args)) return false;
        if (!in_method_ && !name.segs.empty()) {
          int n = Resolve(name, scope, false);
          if (n < 0) return false;
          MarkSkipped(n);
          Node& node = nodes_[size_t(n)];
          if (node.external < 0) {
            defs_.push_back({n, {}});
            Def& d = defs_.back();
            d.o.type = ExternalType(type);
            d.o.table = table_;
            d.o.offset = at;
            d.o.condition = cond;
            d.o.external = true;
            if (type == 8) d.o.arg_count = args & 7;
            node.external = int(defs_.size() - 1);
          }
          if (type == 8 && node.ext_args < 0) node.ext_args = args & 7;
        }
        return true;
      }
      case 0x5B:
        return ExtTerm(p, end, scope, cond, depth, at, value);
      case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67:  // Local0-7
      case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E:             // Arg0-6
      case 0x9F: case 0xA3: case 0xA5: case 0xCC:  // Continue, Noop, Break, BreakPoint
        return true;
      case 0x71: case 0x75: case 0x76: case 0x83: case 0x87: case 0x8E: case 0x92: case 0xA4:
        // RefOf, Increment, Decrement, DerefOf, SizeOf, ObjectType, LNot, Return
        return Args(p, end, 1, scope, cond, depth);
      case 0x70: case 0x80: case 0x81: case 0x82: case 0x86: case 0x90: case 0x91: case 0x93: case 0x94:
      case 0x95: case 0x96: case 0x97: case 0x98: case 0x99: case 0x9D:
        // Store, Not, FindSetLeftBit, FindSetRightBit, Notify, LAnd, LOr, LEqual, LGreater, LLess,
        // ToBuffer, ToDecimalString, ToHexString, ToInteger, CopyObject
        return Args(p, end, 2, scope, cond, depth);
      case 0x72: case 0x73: case 0x74: case 0x77: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D:
      case 0x7E: case 0x7F: case 0x84: case 0x85: case 0x88: case 0x9C:
        // Add, Concatenate, Subtract, Multiply, ShiftLeft, ShiftRight, And, NAnd, Or, NOr, XOr,
        // ConcatenateResTemplate, Mod, Index, ToString
        return Args(p, end, 3, scope, cond, depth);
      case 0x78: case 0x9E:  // Divide, Mid
        return Args(p, end, 4, scope, cond, depth);
      case 0x89:  // Match TermArg MatchOpcode TermArg MatchOpcode TermArg TermArg
        return Args(p, end, 1, scope, cond, depth) && Byte(p, end, &b) && Args(p, end, 1, scope, cond, depth) &&
               Byte(p, end, &b) && Args(p, end, 2, scope, cond, depth);
      case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8F: {  // CreateDWord/Word/Byte/Bit/QWordField
        if (!Args(p, end, 2, scope, cond, depth)) return false;
        NameString name;
        if (!ReadName(p, end, &name)) return false;
        if (!in_method_) {
          Def* d;
          Define(name, scope, ObjectType::kBufferField, at, cond, &d);
        }
        return true;
      }
      case 0xA0: case 0xA2: {  // If, While: PkgLength Predicate TermList
        uint32_t pkg_end;
        if (!PkgLength(p, end, &pkg_end)) return false;
        if (!Term(p, pkg_end, scope, cond, depth + 1, nullptr)) {
          Skipped();
        } else {
          TermList(p, pkg_end, scope, op == 0xA0 ? Condition::kIf : Condition::kWhile, depth);
        }
        p = pkg_end;
        return true;
      }
      case 0xA1: {  // Else PkgLength TermList
        uint32_t pkg_end;
        if (!PkgLength(p, end, &pkg_end)) return false;
        TermList(p, pkg_end, scope, Condition::kElse, depth);
        p = pkg_end;
        return true;
      }
      default:
        p = at;
        return false;
    }
  }

  bool ExtTerm(uint32_t& p, uint32_t end, int scope, Condition cond, int depth, uint32_t at, Value* value) {
    uint8_t op, b;
    uint64_t v;
    if (!Byte(p, end, &op)) return false;
    NameString name;
    Def* d = nullptr;
    switch (op) {
      case 0x01:  // Mutex NameString SyncFlags
        if (!ReadName(p, end, &name) || !Byte(p, end, &b)) return false;
        if (!in_method_) Define(name, scope, ObjectType::kMutex, at, cond, &d);
        return true;
      case 0x02:  // Event NameString
        if (!ReadName(p, end, &name)) return false;
        if (!in_method_) Define(name, scope, ObjectType::kEvent, at, cond, &d);
        return true;
      case 0x12: case 0x25: case 0x28: case 0x29:  // CondRefOf, Wait, FromBCD, ToBCD
        return Args(p, end, 2, scope, cond, depth);
      case 0x13:  // CreateField SourceBuff BitIndex NumBits NameString
        if (!Args(p, end, 3, scope, cond, depth) || !ReadName(p, end, &name)) return false;
        if (!in_method_) Define(name, scope, ObjectType::kBufferField, at, cond, &d);
        return true;
      case 0x1F:  // LoadTable
        return Args(p, end, 6, scope, cond, depth);
      case 0x20:  // Load NameString Target
        if (!ReadName(p, end, &name)) return false;
        Reference(name, scope);
        return Args(p, end, 1, scope, cond, depth);
      case 0x21: case 0x22: case 0x24: case 0x26: case 0x27: case 0x2A:
        // Stall, Sleep, Signal, Reset, Release, Unload
        return Args(p, end, 1, scope, cond, depth);
      case 0x23:  // Acquire SuperName Timeout
        return Args(p, end, 1, scope, cond, depth) && Int(p, end, 2, &v);
      case 0x30:  // Revision: the interpreter's, not known here
        if (value) {
          value->kind = ValueKind::kName;
          value->text = "Revision";
        }
        return true;
      case 0x31: case 0x33:  // Debug, Timer
        return true;
      case 0x32:  // Fatal Type Code Arg
        return Byte(p, end, &b) && Int(p, end, 4, &v) && Args(p, end, 1, scope, cond, depth);
      case 0x80: {  // OpRegion NameString RegionSpace RegionOffset RegionLen
        if (!ReadName(p, end, &name) || !Byte(p, end, &b)) return false;
        Value offset, length;
        if (!Term(p, end, scope, cond, depth + 1, &offset) || !Term(p, end, scope, cond, depth + 1, &length))
          return false;
        if (!in_method_) {
          Define(name, scope, ObjectType::kRegion, at, cond, &d);
          if (d) {
            RegionInfo r;
            r.space = b;
            r.space_name = SpaceName(b);
            if (offset.kind == ValueKind::kInteger) r.address = offset.integer;
            if (length.kind == ValueKind::kInteger) r.length = length.integer;
            d->o.value = RegionText(r);
            d->o.region = std::move(r);
          }
        }
        return true;
      }
      case 0x88: {  // DataRegion NameString Signature OemId OemTableId
        if (!ReadName(p, end, &name) || !Args(p, end, 3, scope, cond, depth)) return false;
        if (!in_method_) {
          Define(name, scope, ObjectType::kRegion, at, cond, &d);
          if (d) {
            RegionInfo r;
            r.space = 0x7E;
            r.space_name = "DataTable";
            d->o.value = RegionText(r);
            d->o.region = std::move(r);
          }
        }
        return true;
      }
      case 0x81: case 0x86: case 0x87: {  // Field, IndexField, BankField
        uint32_t pkg_end;
        if (!PkgLength(p, end, &pkg_end)) return false;
        NameString region, second;
        if (!ReadName(p, pkg_end, &region)) return false;
        Reference(region, scope);
        if (op != 0x81) {
          if (!ReadName(p, pkg_end, &second)) return false;
          Reference(second, scope);
        }
        if (op == 0x87 && !Term(p, pkg_end, scope, cond, depth + 1, nullptr)) return false;
        if (!Byte(p, pkg_end, &b)) return false;
        ObjectType type = op == 0x81 ? ObjectType::kRegionField : op == 0x86 ? ObjectType::kIndexField
                                                                             : ObjectType::kBankField;
        if (!FieldList(p, pkg_end, scope, cond, depth, type)) Skipped();
        p = pkg_end;
        return true;
      }
      case 0x82: case 0x83: case 0x84: case 0x85: {  // Device, Processor, PowerResource, ThermalZone
        uint32_t pkg_end;
        if (!PkgLength(p, end, &pkg_end) || !ReadName(p, pkg_end, &name)) return false;
        ObjectType type = ObjectType::kDevice;
        if (op == 0x83) {
          if (!Byte(p, pkg_end, &b) || !Int(p, pkg_end, 4, &v) || !Byte(p, pkg_end, &b)) return false;
          type = ObjectType::kProcessor;
        } else if (op == 0x84) {
          if (!Byte(p, pkg_end, &b) || !Int(p, pkg_end, 2, &v)) return false;
          type = ObjectType::kPower;
        } else if (op == 0x85) {
          type = ObjectType::kThermal;
        }
        if (in_method_) {
          TermList(p, pkg_end, scope, cond, depth);
        } else {
          int n = Define(name, scope, type, at, cond, &d);
          // The kernel creates nothing beneath a refused one.
          if (n >= 0) TermList(p, pkg_end, n, cond, depth);
        }
        p = pkg_end;
        return true;
      }
      default:
        p = at;
        return false;
    }
  }

  bool FieldList(uint32_t& p, uint32_t end, int scope, Condition cond, int depth, ObjectType type) {
    while (p < end) {
      const uint32_t at = p;
      uint8_t c = bytes_[p];
      uint8_t b;
      uint32_t bits;
      if (c == 0x00) {  // ReservedField
        ++p;
        if (!BitLength(p, end, &bits)) return false;
      } else if (c == 0x01) {  // AccessField AccessType AccessAttrib
        ++p;
        if (!Byte(p, end, &b) || !Byte(p, end, &b)) return false;
      } else if (c == 0x03) {  // ExtendedAccessField AccessType ExtendedAccessAttrib AccessLength
        ++p;
        if (!Byte(p, end, &b) || !Byte(p, end, &b) || !Byte(p, end, &b)) return false;
      } else if (c == 0x02) {  // ConnectField: NameString or BufferData
        ++p;
        if (p < end && bytes_[p] == 0x11) {
          if (!Term(p, end, scope, cond, depth + 1, nullptr)) return false;
        } else {
          NameString name;
          if (!ReadName(p, end, &name)) return false;
          Reference(name, scope);
        }
      } else {  // NamedField NameSeg PkgLength
        uint32_t seg;
        if (!NameSeg(p, end, &seg) || !BitLength(p, end, &bits)) return false;
        if (!in_method_) {
          NameString name;
          name.segs.push_back(seg);
          Def* d;
          Define(name, scope, type, at, cond, &d);
        }
      }
    }
    return true;
  }

  static ObjectType ExternalType(uint8_t t) {
    static constexpr ObjectType kTypes[] = {
        ObjectType::kUntyped, ObjectType::kInteger, ObjectType::kString, ObjectType::kBuffer,
        ObjectType::kPackage, ObjectType::kRegionField, ObjectType::kDevice, ObjectType::kEvent,
        ObjectType::kMethod, ObjectType::kMutex, ObjectType::kRegion, ObjectType::kPower,
        ObjectType::kProcessor, ObjectType::kThermal, ObjectType::kBufferField, ObjectType::kDdbHandle,
        ObjectType::kDebug};
    return t < std::size(kTypes) ? kTypes[t] : ObjectType::kUntyped;
  }

  static std::string SpaceName(uint8_t s) {
    static const char* const kNames[] = {"SystemMemory", "SystemIO", "PCI_Config", "EmbeddedControl",
                                         "SMBus", "SystemCMOS", "PCIBARTarget", "IPMI", "GeneralPurposeIO",
                                         "GenericSerialBus", "PCC", "PlatformRtMechanism"};
    if (s < std::size(kNames)) return kNames[s];
    if (s == 0x7F) return "FunctionalFixedHW";
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", s);
    return buf;
  }

  static std::string Hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
  }

  static std::string RegionText(const RegionInfo& r) {
    std::string s = r.space_name;
    if (r.address) s += ", " + Hex(*r.address);
    if (r.length) s += ", " + Hex(*r.length);
    return s;
  }

  static std::string ValueText(uint32_t seg, const Value& v) {
    switch (v.kind) {
      case ValueKind::kInteger:
        if (seg == Seg("_HID") || seg == Seg("_CID") || seg == Seg("_CLS"))
          if (auto eisa = EisaIdText(v.integer)) return *eisa;
        return Hex(v.integer);
      case ValueKind::kString: {
        std::string s = "\"";
        for (char c : v.text) s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
        return s + "\"";
      }
      case ValueKind::kBuffer:
        return v.count_known ? "Buffer (" + Hex(v.count) + ")" : "Buffer";
      case ValueKind::kPackage:
        return v.count_known ? "Package (" + Hex(v.count) + ")" : "Package";
      case ValueKind::kName:
        return v.text;
      case ValueKind::kNone:
        break;
    }
    return {};
  }

  // --- the rows ---

  void Emit(int n, int depth, std::optional<size_t> parent) {
    const Node& node = nodes_[size_t(n)];
    std::optional<size_t> me;
    auto push = [&](Object o) {
      o.path = PathOf(n);
      o.name = SegText(node.seg);
      o.depth = depth;
      o.parent = parent;
      ns_.objects.push_back(std::move(o));
      return ns_.objects.size() - 1;
    };
    if (node.def >= 0) {
      Object o = defs_[size_t(node.def)].o;
      o.defined_twice = std::any_of(node.dups.begin(), node.dups.end(),
                                    [&](int d) { return defs_[size_t(d)].o.refused; });
      me = push(std::move(o));
    } else if (node.predefined) {
      if (has_rows_[size_t(n)]) {
        Object o;
        o.type = node.predefined_type;
        me = push(std::move(o));
      }
    } else if (node.external >= 0 && !node.scope_target) {
      Object o = defs_[size_t(node.external)].o;
      o.undefined = true;
      me = push(std::move(o));
    } else {
      // Named by a Scope, or on the way to an External's or a reference's
      // path, and defined by no table.
      if (!has_rows_[size_t(n)]) return;
      Object o;
      o.type = ObjectType::kScope;
      o.undefined = true;
      o.table = node.scope_target ? node.scope_table : -1;
      o.offset = node.scope_offset;
      o.condition = node.scope_condition;
      o.defined_later = node.later;
      me = push(std::move(o));
    }
    for (int d : node.dups) {
      Object o = defs_[size_t(d)].o;
      o.duplicate_of = node.def >= 0 ? me : std::nullopt;
      push(std::move(o));
    }
    for (int c : node.children) Emit(c, depth + 1, me);
  }

  void Build() {
    // Which nodes have a definition, an External or a Scope at or beneath
    // them (children are made after their parents).
    has_rows_.assign(nodes_.size(), false);
    for (size_t i = nodes_.size(); i-- > 1;) {
      const Node& node = nodes_[i];
      if (node.def >= 0 || node.external >= 0 || node.scope_target || !node.dups.empty()) has_rows_[i] = true;
      if (has_rows_[i]) has_rows_[size_t(node.parent)] = true;
    }
    ns_.objects.reserve(defs_.size() + 16);
    for (int c : nodes_[0].children) Emit(c, 0, std::nullopt);
    // A path's row: its first definition, before any row beneath a Scope
    // read before the path was defined (which the kernel never created).
    ns_.by_path.reserve(ns_.objects.size());
    std::vector<bool> early(ns_.objects.size());
    for (size_t i = 0; i < ns_.objects.size(); ++i) {
      const Object& o = ns_.objects[i];
      early[i] = o.defined_later || (o.parent && early[*o.parent]);
    }
    for (bool second : {false, true})
      for (size_t i = 0; i < ns_.objects.size(); ++i)
        if (!ns_.objects[i].refused && early[i] == second) ns_.by_path.emplace(ns_.objects[i].path, i);
  }

  std::span<const TableInput> tables_;
  Namespace ns_;
  std::vector<Node> nodes_;
  std::unordered_map<uint64_t, int> index_;
  std::vector<Def> defs_;
  std::vector<Body> bodies_;
  std::span<const uint8_t> bytes_;
  int table_ = 0;
  uint8_t revision_ = 2;
  bool in_method_ = false;
  int method_ = 0;
  std::string method_path_;
  std::vector<bool> has_rows_;
  int skipping_ = -1;  // the node of the outermost Scope being read whose path does not exist yet
};

}  // namespace

std::optional<size_t> Namespace::Find(std::string_view path) const {
  if (by_path.size() == 0) {
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i].path == path && !objects[i].refused) return i;
    return std::nullopt;
  }
  auto it = by_path.find(std::string(path));
  if (it == by_path.end()) return std::nullopt;
  return it->second;
}

Namespace ReadNamespace(std::span<const TableInput> tables) { return Reader(tables).Run(); }

bool DefinesPath(std::span<const uint8_t> table, std::string_view path) {
  if (path.empty() || path[0] != '\\') return false;
  std::vector<std::string> segments;
  for (size_t at = 1; at < path.size();) {
    const size_t dot = std::min(path.find('.', at), path.size());
    segments.emplace_back(path.substr(at, dot - at));
    at = dot + 1;
  }
  const std::string signature(table.begin(), table.begin() + std::ptrdiff_t(std::min<size_t>(4, table.size())));
  const TableInput in[] = {{signature, {}, signature, table}};
  const Namespace ns = ReadNamespace(in);
  const std::optional<size_t> i = ns.Find(KernelPath(segments));
  if (!i) return false;
  const Object& o = ns.objects[*i];
  return !o.external && !o.undefined && o.table == 0;
}

}  // namespace norvane::aml
