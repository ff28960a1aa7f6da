#pragma once
// The two files the game reads: buffer data ("T2BD", a map of tile numbers)
// and transparancy data ("T2TD", one solid flag and key colour per tile), and
// the four file dialogs that load and save them.

#include <cstdint>
#include <string>
#include <vector>

#include "tessaplot/core.h"

namespace tessaplot {

// Reader results.  3 and 4 of the transparency reader are successes with a
// warning; 4 of the buffer reader is a refusal (the file is damaged).
inline constexpr int kLoadOk = 0;
inline constexpr int kLoadWrongType = 1;
inline constexpr int kLoadBadVersion = 2;
inline constexpr int kLoadExcessData = 3;   // transparency: more entries than tiles
inline constexpr int kLoadShortData = 4;    // transparency: fewer entries than tiles
inline constexpr int kLoadDamaged = 4;      // buffer data: truncated or impossible sizes

// Header of a buffer-data file.
inline constexpr size_t kBufferHeaderSize = 24;
inline constexpr size_t kTransparencyHeaderSize = 12;

// Encodes a buffer; a buffer without cells gives -1 for every cell.
std::vector<uint8_t> saveBufferData(const EditorCore& core, int buffer);
// Decodes into the buffer.  On any result but 0 the buffer is exactly as it
// was.  On 0: dimensions, background and cells from the file, active, layer
// view mode 0 (all layers), single-view layer 0, view origin kept; the undo
// history is emptied when the dimensions changed.
int loadBufferData(EditorCore& core, int buffer, const uint8_t* data, size_t size);

// Encodes the transparency table: N = the cell count of buffer 1 ("Tiles").
std::vector<uint8_t> saveTransparencyData(const EditorCore& core);
// Loads min(N, tile count) records; records not reached keep their values.
int loadTransparencyData(EditorCore& core, const uint8_t* data, size_t size);

// Writes the file through a temporary beside it and renames it into place,
// so that a failed save leaves the old file whole.  False on any error.
bool writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes);
// Reads at most `limit` bytes of a file; false when it cannot be opened or read.
bool readFileBytes(const std::string& path, size_t limit, std::vector<uint8_t>& out);

// Dialog outcomes besides the reader results.
inline constexpr int kDialogCancelled = -1;
inline constexpr int kDialogOpenFailed = -2;
inline constexpr int kDialogSaveFailed = -3;

// saveBufferData written as by writeFileReplacing, the cells straight from
// the buffer's block.  False on any error.
bool saveBufferDataFile(const EditorCore& core, int buffer, const std::string& path);
// loadBufferData of a file, read straight into the new cell block: a reader
// result, or kDialogOpenFailed when the file cannot be opened or read.
int loadBufferDataFile(EditorCore& core, int buffer, const std::string& path);

// ---- dialogs --------------------------------------------------------------------

enum class MessageIcon { Stop, Exclamation, Question };

struct Message {
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::Stop;
};

inline constexpr const char* kFileFilter = " All files |*;*.*";

// The message box of a load result; an empty text for success.
Message bufferLoadMessage(int code, const std::string& name);
Message transparencyLoadMessage(int code, const std::string& name);
Message openFailedMessage(const std::string& name);
Message overwriteQuestion(const std::string& name);
Message bufferSaveFailedMessage();
Message transparencySaveFailedMessage();
Message loadIntoActiveQuestion();

// What the dialogs need of the program: the file requester and message boxes.
class FileDialogHost {
 public:
  virtual ~FileDialogHost() = default;
  // The chosen name, "" when cancelled.
  virtual std::string requestFile(const std::string& title, const char* filter,
                                  const std::string& initialName, bool save) = 0;
  // Yes/No question with No as default; true for Yes.
  virtual bool askYesNo(const Message& question) = 0;
  virtual void showMessage(const Message& message) = 0;
};

class FileDialogs {
 public:
  std::string lastBufferFile;
  std::string lastTransparencyFile;

  // Each answers 0 on success, a reader result, or one of kDialog*.
  int saveBufferDataDialog(EditorCore& core, int buffer, FileDialogHost& host);
  int loadBufferDataDialog(EditorCore& core, int buffer, FileDialogHost& host);
  int saveTransparencyDataDialog(EditorCore& core, FileDialogHost& host);
  int loadTransparencyDataDialog(EditorCore& core, FileDialogHost& host);
};

}  // namespace tessaplot
