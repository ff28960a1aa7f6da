// Game module loader: the container embedded in the program, the linker that
// binds the module against the runtime's registered symbols, and the entry
// point that runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx {
class RuntimeInterface;
}

namespace vx::loader {

// Fixed texts shown when the module cannot be run.
inline constexpr const char* kBadModuleMessage = "Unable to run Vexil Basic module";
inline constexpr const char* kMissingSymbolMessage = "Can't find symbol: ";
// Exit status of both failures: -1 as an 8-bit process status.
inline constexpr int kLoadFailureStatus = 255;
// Exit status after a run that ended with a runtime error.
inline constexpr int kRuntimeErrorStatus = 1;

// ---------------------------------------------------------------------------
// Container: u32 N, image, then three tables (definitions, relative fix-ups,
// absolute fix-ups), each a u32 count of (name NUL, u32 image offset).
struct ContainerEntry {
  std::string_view name;  // points into the container bytes
  uint32_t offset;
};

struct Container {
  std::span<const uint8_t> image;
  std::vector<ContainerEntry> definitions;
  std::vector<ContainerEntry> relative;
  std::vector<ContainerEntry> absolute;
};

// Parses and checks every count, name and offset against the data: each
// definition lies inside the image, each fix-up field (4 bytes) too, names
// are terminated, nothing trails the last table, and __MAIN is defined at 0.
// Returns nothing for a container that fails any check, and puts the rule it
// breaks into *whyNot when asked.  The module converter checks what it
// writes with this same function.
std::optional<Container> parseContainer(std::span<const uint8_t> data, std::string* whyNot = nullptr);

// ---------------------------------------------------------------------------
// Fix-up arithmetic.  The field is a signed 32-bit addend.  A relative field
// becomes target + field - fieldAddress, which must fit a signed 32-bit
// displacement.  An absolute field becomes target + field, which must lie in
// [0, 2^31): below 2 GB a field reads the same zero- or sign-extended, and
// the low half of a 64-bit pointer (high half zero) is the whole pointer.
std::optional<uint32_t> relativeFixup(uint32_t field, uint64_t target, uint64_t fieldAddress);
std::optional<uint32_t> absoluteFixup(uint32_t field, uint64_t target);

// ---------------------------------------------------------------------------
// Linking.
using SymbolTable = std::unordered_map<std::string, uintptr_t>;

// Every text of nextSymbol(), named by the symbol naming rule, bound to its
// symbolValue(); a later text with the same name replaces the earlier one.
SymbolTable runtimeSymbols(RuntimeInterface& rt);

struct LinkFailure {
  bool missingSymbol;  // else the module itself is bad (or a value does not fit)
  std::string symbol;  // the name, when missingSymbol
};

// Binds `image`, a copy of container.image placed at its final address:
// definitions into the module table, then relative and absolute fix-ups;
// lookup searches the module table first, then `runtime`.
std::optional<LinkFailure> bindImage(uint8_t* image, const Container& container, const SymbolTable& runtime);

// Executable memory below 2 GB for an image of n bytes; null on failure.
// Never freed: it lives as long as the process.
uint8_t* allocateImage(size_t n);

struct LinkResult {
  void (*entry)() = nullptr;  // the image start, where __MAIN lies
  std::optional<LinkFailure> failure;
};

// Parse, place and bind.  On failure no module code has run.
LinkResult linkModule(std::span<const uint8_t> container, const SymbolTable& runtime);

// A container file linked for a host that runs the module itself (tests and
// tools): its entry and the address of every definition.  A file that cannot
// be read fails like a bad container.
struct LinkedModule {
  void (*entry)() = nullptr;
  std::optional<LinkFailure> failure;
  std::unordered_map<std::string, void*> definitions;

  template <class T>
  T* definition(const std::string& name) const {
    auto it = definitions.find(name);
    return it == definitions.end() ? nullptr : static_cast<T*>(it->second);
  }
};
LinkedModule linkModuleFile(const std::string& path, const SymbolTable& runtime);

// ---------------------------------------------------------------------------
// Resources embedded by the build: {type, id, lang, 0, data, size}, ended
// by an entry of type 0.
struct EmbeddedResource {
  uint32_t type;
  uint32_t id;
  uint32_t lang;
  uint32_t reserved;
  const uint8_t* data;
  uint64_t size;
};

inline constexpr uint32_t kResourceTypeRcData = 10;
inline constexpr uint32_t kModuleResourceId = 1111;
inline constexpr uint32_t kModuleResourceLang = 1033;

std::optional<std::span<const uint8_t>> findResource(const EmbeddedResource* table, uint32_t type,
                                                     uint32_t id, uint32_t lang);

// ---------------------------------------------------------------------------
// Command line.  The program path is quoted and followed by the arguments,
// joined by single spaces.
std::string buildCommandLine(int argc, const char* const* argv);
// The argument text of a command line: blanks stripped from the front; a
// quoted path ends at the next quote, an unquoted one at the first blank.
// The result is not trimmed.
std::string splitArguments(std::string_view commandLine);

// ---------------------------------------------------------------------------
// Shows a fatal start-up message: always on stderr, and in a message box
// with no caption when a display exists.
void showFatal(const std::string& text);

// The program: links the module found in `resources` and runs it through the
// runtime interface with the arguments of `commandLine`.  Returns the exit
// status when the module cannot be run; after a run it ends the process
// itself (vx::finishProgram), with 0 or kRuntimeErrorStatus.
int vxWinMain(const std::string& commandLine, const EmbeddedResource* resources);

}  // namespace vx::loader
