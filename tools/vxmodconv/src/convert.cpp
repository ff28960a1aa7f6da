#include "vxmodconv/convert.h"

#include "vexil/loader.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace vxmodconv {
namespace {

// The largest image we agree to produce; it has to fit in the low 2 GB of
// the process together with the runtime, and a module's own data is small
// (a script's arrays and banks live on the runtime's heap).
constexpr uint64_t kMaxImage = kMaxImageBytes;
constexpr uint64_t kMaxAlign = 4096;  // the loader maps the image page-aligned
// The container repeats a name in every fix-up that uses it, so one long
// name under many relocations would multiply; names are held to a sane
// length, and the tables to a multiple of the object's own size (a real
// module's runtime names are short, so its tables stay below its size).
constexpr size_t kMaxName = 1024;
constexpr uint64_t kMaxTablesPerObjectByte = 8;

struct Error {
  std::string text;
};

struct Section {
  std::string_view name;
  Elf64_Shdr hdr{};
  bool placed = false;
  uint64_t offset = 0;  // in the image, when placed
};

struct Symbol {
  std::string_view name;
  Elf64_Sym sym{};
};

struct Fixup {
  std::string name;
  uint32_t offset;
};

bool isTlsReloc(uint32_t t) {
  switch (t) {
    case R_X86_64_DTPMOD64: case R_X86_64_DTPOFF64: case R_X86_64_TPOFF64:
    case R_X86_64_TLSGD: case R_X86_64_TLSLD: case R_X86_64_DTPOFF32:
    case R_X86_64_GOTTPOFF: case R_X86_64_TPOFF32: case R_X86_64_GOTPC32_TLSDESC:
    case R_X86_64_TLSDESC_CALL: case R_X86_64_TLSDESC:
      return true;
    default:
      return false;
  }
}

bool isGotReloc(uint32_t t) {
  switch (t) {
    case R_X86_64_GOT32: case R_X86_64_GOTPCREL: case R_X86_64_GOTOFF64:
    case R_X86_64_GOTPC32: case R_X86_64_GOT64: case R_X86_64_GOTPCREL64:
    case R_X86_64_GOTPC64: case R_X86_64_GOTPLT64: case R_X86_64_PLTOFF64:
    case R_X86_64_GOTPCRELX: case R_X86_64_REX_GOTPCRELX: case R_X86_64_GLOB_DAT:
    case R_X86_64_JUMP_SLOT:
      return true;
    default:
      return false;
  }
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Sections whose contents only make sense with a C runtime start-up or a
// thread library behind the module.
bool isConstructorSection(std::string_view n) {
  for (std::string_view p : {".init_array", ".fini_array", ".preinit_array", ".ctors", ".dtors"})
    if (n == p || startsWith(n, std::string(p) + ".")) return true;
  return n == ".init" || n == ".fini";
}

// Names the runtime can bind: commands ("_f" + lower-case name) and
// language-support routines and type words ("__vx" + name).
bool isRuntimeName(std::string_view n) {
  auto tailOk = [](std::string_view t, bool upper) {
    if (t.empty()) return false;
    for (char c : t) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                (upper && c >= 'A' && c <= 'Z');
      if (!ok) return false;
    }
    return true;
  };
  if (startsWith(n, "__vx")) return tailOk(n.substr(4), true);
  if (startsWith(n, "_f")) return tailOk(n.substr(2), false);
  return false;
}

std::string unresolvedHint(std::string_view n) {
  if (n == "__dso_handle" || n == "__cxa_atexit")
    return " (a static object with a destructor needs the C++ runtime; give it a trivial destructor)";
  if (n == "__cxa_pure_virtual") return " (pure virtual functions need the C++ runtime)";
  if (startsWith(n, "__cxa_guard")) return " (compile with -fno-threadsafe-statics)";
  if (startsWith(n, "__stack_chk")) return " (compile with -fno-stack-protector)";
  if (startsWith(n, "_Znw") || startsWith(n, "_Zna") || startsWith(n, "_Zdl") || startsWith(n, "_Zda"))
    return " (operator new/delete are not available in a module)";
  if (startsWith(n, "__cxa_") || startsWith(n, "__gxx_") || startsWith(n, "_Unwind"))
    return " (C++ runtime support is not available; compile with -fno-exceptions -fno-rtti)";
  return "";
}

std::string relocName(uint32_t t) {
  switch (t) {
    case R_X86_64_64: return "R_X86_64_64";
    case R_X86_64_PC32: return "R_X86_64_PC32";
    case R_X86_64_PLT32: return "R_X86_64_PLT32";
    case R_X86_64_32: return "R_X86_64_32";
    case R_X86_64_32S: return "R_X86_64_32S";
    case R_X86_64_GOTPCREL: return "R_X86_64_GOTPCREL";
    case R_X86_64_GOTPCRELX: return "R_X86_64_GOTPCRELX";
    case R_X86_64_REX_GOTPCRELX: return "R_X86_64_REX_GOTPCRELX";
    case R_X86_64_TPOFF32: return "R_X86_64_TPOFF32";
    case R_X86_64_GOTTPOFF: return "R_X86_64_GOTTPOFF";
    case R_X86_64_TLSGD: return "R_X86_64_TLSGD";
    case R_X86_64_TLSLD: return "R_X86_64_TLSLD";
    default: return "relocation type " + std::to_string(t);
  }
}

class Converter {
 public:
  explicit Converter(std::span<const uint8_t> f) : file_(f) {}

  std::vector<uint8_t> run() {
    readHeader();
    readSections();
    readSymbols();
    checkZeroFillReach();
    layout();
    image_.assign(imageSize_, 0);
    for (const Section& s : sections_)
      if (s.placed && s.hdr.sh_type == SHT_PROGBITS && s.hdr.sh_size)
        std::memcpy(image_.data() + s.offset, file_.data() + s.hdr.sh_offset, s.hdr.sh_size);
    collectDefinitions();
    applyRelocations();
    std::vector<uint8_t> out = write();
    // What the loader would refuse at start-up is refused here, by the
    // loader's own reader, naming the rule.
    std::string why;
    if (!vx::loader::parseContainer(out, &why)) fail("the container would break a loader rule: " + why);
    return out;
  }

 private:
  [[noreturn]] static void fail(std::string text) { throw Error{std::move(text)}; }

  template <typename T>
  T readAt(uint64_t off) const {
    if (off > file_.size() || file_.size() - off < sizeof(T)) fail("object file is truncated");
    T v;
    std::memcpy(&v, file_.data() + off, sizeof(T));
    return v;
  }

  bool inFile(uint64_t off, uint64_t size) const {
    return off <= file_.size() && size <= file_.size() - off;
  }

  std::string_view stringAt(const Elf64_Shdr& strtab, uint64_t idx) const {
    if (strtab.sh_type == SHT_NOBITS || !inFile(strtab.sh_offset, strtab.sh_size)) fail("string table outside the file");
    if (idx >= strtab.sh_size) fail("string index outside its table");
    const char* base = reinterpret_cast<const char*>(file_.data() + strtab.sh_offset);
    const void* end = std::memchr(base + idx, 0, strtab.sh_size - idx);
    if (!end) fail("unterminated string in a string table");
    return std::string_view(base + idx, static_cast<const char*>(end) - (base + idx));
  }

  void readHeader() {
    if (file_.size() < sizeof(Elf64_Ehdr) || std::memcmp(file_.data(), ELFMAG, SELFMAG) != 0)
      fail("not an ELF file");
    eh_ = readAt<Elf64_Ehdr>(0);
    if (eh_.e_ident[EI_CLASS] != ELFCLASS64 || eh_.e_ident[EI_DATA] != ELFDATA2LSB)
      fail("not a little-endian ELF64 file");
    if (eh_.e_machine != EM_X86_64) fail("not an x86-64 object");
    if (eh_.e_type != ET_REL) fail("not a relocatable object (link the module with ld -r, not into a program)");
    if (eh_.e_shentsize != sizeof(Elf64_Shdr)) fail("unexpected section header size");
    if (eh_.e_shnum == 0 || eh_.e_shstrndx == SHN_XINDEX)
      fail("extended section numbering is not supported");
    if (!inFile(eh_.e_shoff, uint64_t(eh_.e_shnum) * sizeof(Elf64_Shdr)))
      fail("section headers outside the file");
    if (eh_.e_shstrndx >= eh_.e_shnum) fail("bad section name table index");
  }

  void readSections() {
    sections_.resize(eh_.e_shnum);
    for (unsigned i = 0; i < eh_.e_shnum; ++i) {
      sections_[i].hdr = readAt<Elf64_Shdr>(eh_.e_shoff + uint64_t(i) * sizeof(Elf64_Shdr));
      const Elf64_Shdr& h = sections_[i].hdr;
      if (h.sh_type != SHT_NOBITS && h.sh_type != SHT_NULL && !inFile(h.sh_offset, h.sh_size))
        fail("section " + std::to_string(i) + " lies outside the file");
    }
    const Elf64_Shdr& names = sections_[eh_.e_shstrndx].hdr;
    for (Section& s : sections_) s.name = stringAt(names, s.hdr.sh_name);

    for (Section& s : sections_) {
      const Elf64_Shdr& h = s.hdr;
      std::string where = "section " + std::string(s.name);
      if (h.sh_type == SHT_SYMTAB_SHNDX) fail("extended symbol section indices are not supported");
      if (h.sh_type == SHT_REL) fail(where + ": REL relocations are not supported (x86-64 uses RELA)");
      if (h.sh_type == SHT_INIT_ARRAY || h.sh_type == SHT_FINI_ARRAY ||
          h.sh_type == SHT_PREINIT_ARRAY || isConstructorSection(s.name))
        fail(where + ": static constructors and destructors are not supported (a module has no start-up code to run them)");
      if (!(h.sh_flags & SHF_ALLOC)) continue;
      if (h.sh_flags & SHF_TLS) fail(where + ": thread-local storage is not supported");
      // Notes and unwind tables are never read by module code; nothing
      // registers them at run time, so they are left out.
      if (h.sh_type == SHT_NOTE || h.sh_type == SHT_X86_64_UNWIND || s.name == ".eh_frame") continue;
      if (h.sh_type != SHT_PROGBITS && h.sh_type != SHT_NOBITS)
        fail(where + ": unsupported section type " + std::to_string(h.sh_type));
      if (h.sh_addralign > kMaxAlign) fail(where + ": alignment above 4096 is not supported");
      s.placed = true;
    }
  }

  void readSymbols() {
    const Section* symtab = nullptr;
    for (const Section& s : sections_) {
      if (s.hdr.sh_type != SHT_SYMTAB) continue;
      if (symtab) fail("more than one symbol table");
      symtab = &s;
    }
    if (!symtab) fail("no symbol table");
    if (symtab->hdr.sh_entsize != sizeof(Elf64_Sym)) fail("unexpected symbol size");
    if (symtab->hdr.sh_link >= sections_.size() || sections_[symtab->hdr.sh_link].hdr.sh_type != SHT_STRTAB)
      fail("bad symbol name table");
    symtabIndex_ = static_cast<unsigned>(symtab - sections_.data());
    const Elf64_Shdr strtab = sections_[symtab->hdr.sh_link].hdr;
    uint64_t n = symtab->hdr.sh_size / sizeof(Elf64_Sym);
    symbols_.resize(n);
    for (uint64_t i = 0; i < n; ++i) {
      Symbol& s = symbols_[i];
      s.sym = readAt<Elf64_Sym>(symtab->hdr.sh_offset + i * sizeof(Elf64_Sym));
      s.name = stringAt(strtab, s.sym.st_name);
      if (ELF64_ST_TYPE(s.sym.st_info) == STT_TLS) fail("symbol " + std::string(s.name) + ": thread-local storage is not supported");
      if (s.sym.st_shndx == SHN_COMMON)
        fail("symbol " + std::string(s.name) + " is a common symbol (compile with -fno-common)");
      if (s.sym.st_shndx >= sections_.size() && s.sym.st_shndx < SHN_LORESERVE)
        fail("symbol " + std::string(s.name) + " refers to a missing section");
    }
  }

  static uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    uint64_t v;
    return __builtin_add_overflow(a, b, &v) ? std::numeric_limits<uint64_t>::max() : v;
  }

  // A zero-filled section's size is read from its header alone, so nothing
  // in the file vouches for it.  What can use its bytes are the object's
  // symbols in it (to their ends) and its relocations against it (an
  // address near which code reads); a size well past all of them is refused
  // here, before any of the image exists.
  void checkZeroFillReach() const {
    std::vector<uint64_t> reach(sections_.size(), 0);
    auto reaches = [&](uint16_t shndx, uint64_t end) {
      if (shndx < sections_.size()) reach[shndx] = std::max(reach[shndx], end);
    };
    for (const Symbol& s : symbols_)
      if (ELF64_ST_TYPE(s.sym.st_info) != STT_SECTION) reaches(s.sym.st_shndx, saturatingAdd(s.sym.st_value, s.sym.st_size));
    for (const Section& rs : sections_) {
      // Relocation sections that the later pass refuses are skipped here,
      // so that it names what is wrong with them.
      if (rs.hdr.sh_type != SHT_RELA || rs.hdr.sh_link != symtabIndex_ || rs.hdr.sh_entsize != sizeof(Elf64_Rela) ||
          rs.hdr.sh_info >= sections_.size() || !sections_[rs.hdr.sh_info].placed)
        continue;
      const uint64_t n = rs.hdr.sh_size / sizeof(Elf64_Rela);
      for (uint64_t i = 0; i < n; ++i) {
        const auto r = readAt<Elf64_Rela>(rs.hdr.sh_offset + i * sizeof(Elf64_Rela));
        const uint64_t symIndex = ELF64_R_SYM(r.r_info);
        if (symIndex >= symbols_.size()) continue;
        const Elf64_Sym& sym = symbols_[symIndex].sym;
        // A PC-relative field's addend also counts the bytes that follow it
        // in its instruction (at most 8), so 8 is added back.
        int64_t at;
        if (__builtin_add_overflow(static_cast<int64_t>(std::min<uint64_t>(sym.st_value, kMaxImage)), r.r_addend, &at) ||
            __builtin_add_overflow(at, int64_t(8), &at))
          at = r.r_addend < 0 ? 0 : std::numeric_limits<int64_t>::max();
        if (at > 0) reaches(sym.st_shndx, static_cast<uint64_t>(at));
      }
    }
    for (size_t i = 0; i < sections_.size(); ++i) {
      const Section& s = sections_[i];
      if (!s.placed || s.hdr.sh_type != SHT_NOBITS) continue;
      if (s.hdr.sh_size > saturatingAdd(reach[i], kMaxUnreachedZeroFill))
        fail("zero-filled section " + std::string(s.name) + " declares " + std::to_string(s.hdr.sh_size) +
             " bytes, but the object's symbols and relocations reach only " + std::to_string(reach[i]) +
             " of them (at most " + std::to_string(kMaxUnreachedZeroFill) + " more are taken on trust)");
    }
  }

  const Symbol* findGlobal(std::string_view name) const {
    for (const Symbol& s : symbols_) {
      unsigned bind = ELF64_ST_BIND(s.sym.st_info);
      if ((bind == STB_GLOBAL || bind == STB_WEAK) && s.name == name && s.sym.st_shndx != SHN_UNDEF) return &s;
    }
    return nullptr;
  }

  // The section holding __MAIN goes first so that the entry is at offset 0;
  // then the other sections with contents, then the zero-filled ones.
  void layout() {
    const Symbol* main = findGlobal("__MAIN");
    if (!main) fail("__MAIN is not defined");
    if (main->sym.st_shndx >= sections_.size() || !sections_[main->sym.st_shndx].placed)
      fail("__MAIN is not in a loadable section");
    if (main->sym.st_value != 0)
      fail("__MAIN does not start its section, so it cannot be placed at offset 0 (compile with -ffunction-sections)");
    if (sections_[main->sym.st_shndx].hdr.sh_type != SHT_PROGBITS) fail("__MAIN is not in a code section");

    uint64_t off = 0;
    auto place = [&](Section& s) {
      uint64_t a = std::max<uint64_t>(s.hdr.sh_addralign, 1);
      off = (off + a - 1) / a * a;
      s.offset = off;
      // off <= kMaxImage here, so the subtraction cannot wrap; adding a
      // declared size first could (a zero-filled section costs no file bytes).
      if (off > kMaxImage || s.hdr.sh_size > kMaxImage - off) fail("module image larger than " + std::to_string(kMaxImage >> 20) + " MiB");
      off += s.hdr.sh_size;
    };
    place(sections_[main->sym.st_shndx]);
    for (size_t i = 0; i < sections_.size(); ++i)
      if (sections_[i].placed && i != main->sym.st_shndx && sections_[i].hdr.sh_type == SHT_PROGBITS)
        place(sections_[i]);
    for (Section& s : sections_)
      if (s.placed && s.hdr.sh_type == SHT_NOBITS) place(s);
    if (off == 0) fail("empty module image");
    imageSize_ = off;
  }

  void collectDefinitions() {
    bool haveData = false;
    for (const Symbol& s : symbols_) {
      unsigned bind = ELF64_ST_BIND(s.sym.st_info);
      unsigned type = ELF64_ST_TYPE(s.sym.st_info);
      if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
      if (type == STT_SECTION || type == STT_FILE || s.sym.st_shndx == SHN_UNDEF) continue;
      if (s.sym.st_shndx >= sections_.size() || !sections_[s.sym.st_shndx].placed) continue;
      const Section& sec = sections_[s.sym.st_shndx];
      if (s.sym.st_value > sec.hdr.sh_size) fail("symbol " + std::string(s.name) + " lies outside its section");
      uint64_t off = sec.offset + s.sym.st_value;
      // A symbol that ends its section sits at N; the container cannot
      // define it, and nothing can use it as an object.
      if (off >= imageSize_) fail("symbol " + std::string(s.name) + " lies at the end of the image");
      addEntry(defs_, s.name, off);
      if (s.name == "__DATA") haveData = true;
    }
    if (!haveData) fail("__DATA is not defined (the module must export its data-statement table)");
  }

  void put32(uint64_t at, uint32_t v) { std::memcpy(image_.data() + at, &v, 4); }

  void applyRelocations() {
    for (const Section& rs : sections_) {
      if (rs.hdr.sh_type != SHT_RELA) continue;
      if (rs.hdr.sh_info >= sections_.size()) fail("relocation section " + std::string(rs.name) + " has a bad target");
      const Section& target = sections_[rs.hdr.sh_info];
      if (!target.placed) continue;  // debug info, notes, unwind tables
      if (rs.hdr.sh_link != symtabIndex_) fail("relocation section " + std::string(rs.name) + " uses another symbol table");
      if (rs.hdr.sh_entsize != sizeof(Elf64_Rela)) fail("unexpected relocation entry size");
      if (target.hdr.sh_type == SHT_NOBITS) fail("relocations against zero-filled section " + std::string(target.name));
      uint64_t n = rs.hdr.sh_size / sizeof(Elf64_Rela);
      for (uint64_t i = 0; i < n; ++i)
        relocate(target, readAt<Elf64_Rela>(rs.hdr.sh_offset + i * sizeof(Elf64_Rela)));
    }
  }

  void relocate(const Section& target, const Elf64_Rela& r) {
    uint32_t type = ELF64_R_TYPE(r.r_info);
    uint64_t symIndex = ELF64_R_SYM(r.r_info);
    if (type == R_X86_64_NONE) return;
    if (symIndex >= symbols_.size()) fail("relocation refers to a missing symbol");
    const Symbol& sym = symbols_[symIndex];
    std::string symName = ELF64_ST_TYPE(sym.sym.st_info) == STT_SECTION
                              ? std::string(sections_[sym.sym.st_shndx < sections_.size() ? sym.sym.st_shndx : 0].name)
                              : std::string(sym.name);
    std::string where = relocName(type) + " against '" + symName + "' in " + std::string(target.name);

    if (isTlsReloc(type)) fail(where + ": thread-local storage is not supported");
    if (isGotReloc(type)) fail(where + ": GOT relocations are not supported (compile with -fno-pic)");

    unsigned width;
    switch (type) {
      case R_X86_64_PC32: case R_X86_64_PLT32: case R_X86_64_32: case R_X86_64_32S: width = 4; break;
      case R_X86_64_64: width = 8; break;
      default: fail(where + ": relocation kind not supported");
    }
    if (r.r_offset > target.hdr.sh_size || target.hdr.sh_size - r.r_offset < width)
      fail(where + ": field outside its section");
    const uint64_t field = target.offset + r.r_offset;

    // Where the symbol lies: in the image, or outside (a runtime symbol).
    bool external = sym.sym.st_shndx == SHN_UNDEF;
    int64_t symOff = 0;
    if (!external) {
      if (sym.sym.st_shndx >= sections_.size() || !sections_[sym.sym.st_shndx].placed)
        fail(where + ": target is not in a loadable section");
      const Section& home = sections_[sym.sym.st_shndx];
      if (sym.sym.st_value > home.hdr.sh_size) fail(where + ": target lies outside its section");
      // Both terms are at most 1 GiB.
      symOff = static_cast<int64_t>(home.offset + sym.sym.st_value);
    } else if (!isRuntimeName(sym.name)) {
      fail("undefined symbol '" + std::string(sym.name) +
           "' is neither defined by the module nor a runtime command (_f...) or routine (__vx...)" +
           unresolvedHint(sym.name));
    }

    auto fitsI32 = [](int64_t v) {
      return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
    };
    const int64_t addend = r.r_addend;
    // The addend comes from the file and may be anything; sums with it are
    // checked, and one that leaves 64 bits is refused rather than wrapped.
    auto sum = [&](int64_t a, int64_t b) {
      int64_t v;
      if (__builtin_add_overflow(a, b, &v)) fail(where + ": addend out of range");
      return v;
    };

    if (type == R_X86_64_PC32 || type == R_X86_64_PLT32) {
      if (external) {
        if (!fitsI32(addend)) fail(where + ": addend does not fit 32 bits");
        put32(field, static_cast<uint32_t>(static_cast<int32_t>(addend)));
        addEntry(relative_, sym.name, field);
      } else {
        // Both ends are in the image: the displacement is known now.
        int64_t v = sum(sum(symOff, addend), -static_cast<int64_t>(field));
        if (!fitsI32(v)) fail(where + ": displacement does not fit 32 bits");
        put32(field, static_cast<uint32_t>(static_cast<int32_t>(v)));
      }
      return;
    }

    // Absolute: the loader adds the symbol's address to the 32-bit field.
    // Internal targets are expressed against __MAIN, which is the image start.
    int64_t stored = external ? addend : sum(symOff, addend);
    if (!fitsI32(stored)) fail(where + ": value does not fit 32 bits");
    put32(field, static_cast<uint32_t>(static_cast<int32_t>(stored)));
    // A 64-bit pointer keeps its high half zero: everything the module can
    // point at lies below 2 GB, where the loader range-checks the low half.
    if (width == 8) put32(field + 4, 0);
    addEntry(absolute_, external ? sym.name : std::string_view("__MAIN"), field);
  }

  // One entry of a definition or fix-up table, counted against the limits
  // as it is made, so a hostile object is refused before its tables grow.
  void addEntry(std::vector<Fixup>& table, std::string_view name, uint64_t offset) {
    if (name.size() > kMaxName)
      fail("symbol name of " + std::to_string(name.size()) + " bytes is longer than " +
           std::to_string(kMaxName));
    tableBytes_ += name.size() + 5;
    if (tableBytes_ > kMaxTablesPerObjectByte * file_.size())
      fail("the container's name tables would be more than " + std::to_string(kMaxTablesPerObjectByte) +
           " times the size of the object");
    table.push_back({std::string(name), static_cast<uint32_t>(offset)});
  }

  static void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }

  std::vector<uint8_t> write() const {
    std::vector<uint8_t> out;
    putU32(out, static_cast<uint32_t>(imageSize_));
    out.insert(out.end(), image_.begin(), image_.end());
    for (const std::vector<Fixup>* table : {&defs_, &relative_, &absolute_}) {
      putU32(out, static_cast<uint32_t>(table->size()));
      for (const Fixup& f : *table) {
        out.insert(out.end(), f.name.begin(), f.name.end());
        out.push_back(0);
        putU32(out, f.offset);
      }
    }
    return out;
  }

  std::span<const uint8_t> file_;
  Elf64_Ehdr eh_{};
  std::vector<Section> sections_;
  std::vector<Symbol> symbols_;
  unsigned symtabIndex_ = 0;
  uint64_t imageSize_ = 0;
  std::vector<uint8_t> image_;
  std::vector<Fixup> defs_, relative_, absolute_;
  uint64_t tableBytes_ = 0;  // of the tables' entries so far
};

}  // namespace

Result convertObject(std::span<const uint8_t> elf) {
  Result r;
  try {
    r.container = Converter(elf).run();
    r.ok = true;
  } catch (const Error& e) {
    r.error = e.text;
  }
  return r;
}

}  // namespace vxmodconv
