// Bitmap text in the game's two fonts, the ten-entry high-score table with
// its drawing, the typing of a new name and the high-score file.
#include "records.h"

namespace {

// Character i (1-based) of a string the caller keeps: Mid consumes its
// argument, so it gets a copy.
int32_t charAt(ScriptString* const* text, int32_t i) { return vx_Asc(vx_Mid(vxStrLoad(text), i, 1)); }

// Draws text with `font`, each character advancing by its width; consumes
// text.
void drawText(int32_t font, DimArrayOf<1>& widths, int32_t x, int32_t y, ScriptString* text) {
  const int32_t n = vx_Len(vxStrLoad(&text));
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t c = charAt(&text, i);
    vx_DrawImage(font, x, y, c);
    x += arr1(widths, c).i;
  }
  vxStrRelease(text);
}

// The sum of the widths of text's characters; consumes text.
int32_t textWidth(DimArrayOf<1>& widths, ScriptString* text) {
  const int32_t n = vx_Len(vxStrLoad(&text));
  int32_t w = 0;
  for (int32_t i = 1; i <= n; ++i) w += arr1(widths, charAt(&text, i)).i;
  vxStrRelease(text);
  return w;
}

}  // namespace

void drawsmalltext(int32_t x, int32_t y, ScriptString* text) { drawText(psmallfont, ismallcharwidths, x, y, text); }
void drawbigtext(int32_t x, int32_t y, ScriptString* text) { drawText(pbigfont, ibigcharwidths, x, y, text); }
int32_t calcsmalltextwidth(ScriptString* text) { return textWidth(ismallcharwidths, text); }
int32_t calcbigtextwidth(ScriptString* text) { return textWidth(ibigcharwidths, text); }

// ---------------------------------------------------------- high scores ---

namespace {

constexpr int32_t kHiScoreEntries = 10;
// The longest name the entry lets a player type; the file reader accepts
// one more so that any file of the format loads.
constexpr int32_t kNameMaxTyped = 20;
constexpr int32_t kNameMaxStored = 21;
// Names are stored with each character XOR this.
constexpr int32_t kNameMask = 0x6B;
// Scores are stored XOR (2 * entry index + kScoreMaskBase).
constexpr int32_t kScoreMaskBase = 0x2A;
// "QGSD" read as one little-endian int.
constexpr int32_t kScoresMagic = 'Q' | ('G' << 8) | ('S' << 16) | ('D' << 24);

int32_t scoreMask(int32_t entry) { return 2 * entry + kScoreMaskBase; }

ScriptString* scoresFileName() { return vxStrConst("Data\\HiScores.dat"); }

// Damaged tables are kept as HiScores.dat.bad, then HiScores.dat.bad2,
// .bad3 ... so that a second one never takes the place of the first.
constexpr int32_t kKeptScoresMax = 99;
ScriptString* keptScoresFileName(int32_t n) {
  ScriptString* name = vxStrConst("Data\\HiScores.dat.bad");
  return n == 1 ? name : vxStrConcat(name, vxStrFromInt(n));
}

// 1 when the files a and b (not consumed), both `size` bytes long, hold the
// same bytes.
int32_t samebytes(ScriptString* const* a, ScriptString* const* b, int32_t size) {
  const int32_t fa = vx_ReadFile(vxStrLoad(a));
  const int32_t fb = fa != 0 ? vx_ReadFile(vxStrLoad(b)) : 0;
  int32_t same = fb != 0 ? 1 : 0;
  for (int32_t i = 0; same != 0 && i < size; ++i)
    if (vx_ReadByte(fa) != vx_ReadByte(fb)) same = 0;
  if (fa != 0) vx_CloseFile(fa);
  if (fb != 0) vx_CloseFile(fb);
  return same;
}

// A damaged file is kept beside the table under another name before the
// table can ever be written over it: the first free name, or the one that
// already holds the same bytes.  When it cannot be kept, the table is not
// saved at all.
void keepdamagedscores(int32_t size) {
  ScriptString* scores = scoresFileName();
  ScriptString* kept = nullptr;
  for (int32_t n = 1; n <= kKeptScoresMax && kept == nullptr; ++n) {
    ScriptString* name = keptScoresFileName(n);
    const int32_t type = vx_FileType(vxStrLoad(&name));
    if (type == 0) vx_CopyFile(vxStrLoad(&scores), vxStrLoad(&name));
    // Taken by a file of other bytes (or a folder): the next number.
    if (type != 2 && vx_FileType(vxStrLoad(&name)) == 1 && vx_FileSize(vxStrLoad(&name)) == size &&
        samebytes(&scores, &name, size) != 0) {
      kept = name;
    } else {
      vxStrRelease(name);
      if (type == 0) break;  // a free name that could not be written
    }
  }
  vxStrRelease(scores);
  if (kept == nullptr) {
    bhiscoresfileheld = 1;
    vx_DebugLog(vxStrConst("Data\\HiScores.dat cannot be read whole and could not be kept beside it: the "
                           "default high scores are used and not saved"));
    return;
  }
  ScriptString* line = vxStrConcat(vxStrConst("Data\\HiScores.dat cannot be read whole: kept as "), kept);
  vx_DebugLog(vxStrConcat(line, vxStrConst(", the default high scores are used")));
}

// The file's length for the table as it stands.
int32_t scoresfilesize() {
  int32_t size = 4;
  for (int32_t i = 0; i < kHiScoreEntries; ++i) size += 8 + vx_Len(vxStrLoad(&arr1(hiscore_name, i).s));
  return size;
}

void writescores(int32_t f) {
  vx_WriteByte(f, 'Q');
  vx_WriteByte(f, 'G');
  vx_WriteByte(f, 'S');
  vx_WriteByte(f, 'D');
  for (int32_t i = 0; i < kHiScoreEntries; ++i) {
    ScriptString* coded = xorencodestr(vxStrLoad(&arr1(hiscore_name, i).s));
    const int32_t n = vx_Len(vxStrLoad(&coded));
    vx_WriteInt(f, n);
    for (int32_t j = 1; j <= n; ++j) vx_WriteByte(f, charAt(&coded, j));
    vxStrRelease(coded);
    vx_WriteInt(f, arr1(hiscore_scores, i).i ^ scoreMask(i));
  }
}

}  // namespace

// Centred on x from y: the title, then each entry's name right-aligned to end
// 10 pixels left of x and its score from 10 pixels right of x.
void drawhiscoretable(int32_t x, int32_t y) {
  drawbigtext(x - calcbigtextwidth(vxStrConst("HIGH SCORES")) / 2, y, vxStrConst("HIGH SCORES"));
  y += 10;
  for (int32_t i = 0; i < kHiScoreEntries; ++i) {
    y += 20;
    const int32_t w = calcsmalltextwidth(vxStrLoad(&arr1(hiscore_name, i).s));
    drawsmalltext(x - w - 10, y, vxStrLoad(&arr1(hiscore_name, i).s));
    drawsmalltext(x + 10, y, vxStrFromInt(arr1(hiscore_scores, i).i));
  }
}

// Each character code XOR the name mask, as a new string (its own inverse);
// consumes text.
ScriptString* xorencodestr(ScriptString* text) {
  const int32_t n = vx_Len(vxStrLoad(&text));
  ScriptString* out = vxStrConst("");
  for (int32_t i = 1; i <= n; ++i) out = vxStrConcat(out, vx_Chr(charAt(&text, i) ^ kNameMask));
  vxStrRelease(text);
  return out;
}

int32_t bhiscoresfileheld = 0;

// The table replaces the file whole or not at all (see replacekeptfile); a
// file that cannot be written is skipped silently, and so is one that must
// not be written over (see loadscores).
void savescores() {
  if (bhiscoresfileheld != 0) return;
  replacekeptfile(scoresFileName(), scoresfilesize(), writescores);
}

// Replaces the table from the file, whole or not at all: the file is used
// only when it starts with the magic, every name length is 0-21 and no read
// would pass its end.  Names are taken as stored and the table is not
// re-sorted.  Something in the file's place that cannot be read (a folder,
// a file without read permission) is left alone and never saved over; a
// file that opens but does not hold a whole table is kept beside it first
// (see keepdamagedscores).
void loadscores() {
  const int32_t type = vx_FileType(scoresFileName());
  if (type == 0) return;
  const int32_t size = vx_FileSize(scoresFileName());
  const int32_t f = type == 1 ? vx_ReadFile(scoresFileName()) : 0;
  if (f == 0) {
    bhiscoresfileheld = 1;
    vx_DebugLog(vxStrConst("Data\\HiScores.dat cannot be opened: the default high scores are used and not saved"));
    return;
  }

  ScriptString* names[kHiScoreEntries];
  int32_t scores[kHiScoreEntries];
  int32_t loaded = 0;  // entries read so far (their names are held)
  int32_t pos = 0;
  bool good = false;
  if (size >= 4 && vx_ReadInt(f) == kScoresMagic) {
    pos = 4;
    good = true;
    while (good && loaded < kHiScoreEntries) {
      good = false;
      if (size - pos < 4) break;
      const int32_t len = vx_ReadInt(f);
      pos += 4;
      if (len < 0 || len > kNameMaxStored || size - pos < len) break;
      ScriptString* coded = vxStrConst("");
      for (int32_t j = 0; j < len; ++j) coded = vxStrConcat(coded, vx_Chr(vx_ReadByte(f)));
      pos += len;
      names[loaded] = xorencodestr(coded);
      scores[loaded] = 0;
      ++loaded;
      if (size - pos < 4) break;
      scores[loaded - 1] = vx_ReadInt(f) ^ scoreMask(loaded - 1);
      pos += 4;
      good = true;
    }
  }
  vx_CloseFile(f);

  for (int32_t i = 0; i < loaded; ++i) {
    if (good) {
      vxStrStore(&arr1(hiscore_name, i).s, names[i]);
      arr1(hiscore_scores, i).i = scores[i];
    } else {
      vxStrRelease(names[i]);
    }
  }
  if (!good) keepdamagedscores(size);
}

// ----------------------------------------------------------- name entry ---

int32_t hiscorequalifies(int32_t score) { return score > arr1(hiscore_scores, kHiScoreEntries - 1).i ? 1 : 0; }

// One frame of typing into sname.  Enter ends the entry; Backspace drops the
// last character; any other character from Space up is appended upper-cased
// while the name is shorter than the limit.
int32_t nameentryframe() {
  const int32_t c = key_getkey();
  if (c == 13) return 1;
  const int32_t n = vx_Len(vxStrLoad(&sname));
  if (c == 8) {
    if (n > 0) vxStrStore(&sname, vx_Left(vxStrLoad(&sname), n - 1));
  } else if (c > 31 && n < kNameMaxTyped) {
    vxStrStore(&sname, vxStrConcat(vxStrLoad(&sname), vx_Upper(vx_Chr(c))));
  }
  return 0;
}

// sname centred on the screen at y, with a green block cursor after it that
// blinks on one third of the time.
void drawnameentry(int32_t y) {
  const int32_t w = calcsmalltextwidth(vxStrLoad(&sname));
  const int32_t x = (640 - w) / 2;
  drawsmalltext(x, y, vxStrLoad(&sname));
  if (vx_MilliSecs() / 80 % 3 == 1) {
    vx_Color(0, 255, 0);
    vx_Rect(10 + x + w, y + 8, 8, 14, 1);
  }
}

// Entry 9 becomes {name, score}, then moves up past every lower score
// (staying below an equal one).  A name longer than the entry allows is cut,
// so that the saved file stays readable.
void inserthiscore(ScriptString* name, int32_t score) {
  vxStrStore(&arr1(hiscore_name, kHiScoreEntries - 1).s, vx_Left(name, kNameMaxTyped));
  arr1(hiscore_scores, kHiScoreEntries - 1).i = score;
  for (int32_t k = kHiScoreEntries - 1; k >= 1; --k) {
    if (arr1(hiscore_scores, k).i > arr1(hiscore_scores, k - 1).i) {
      ScriptString* upper = arr1(hiscore_name, k - 1).s;
      arr1(hiscore_name, k - 1).s = arr1(hiscore_name, k).s;
      arr1(hiscore_name, k).s = upper;
      const int32_t s = arr1(hiscore_scores, k - 1).i;
      arr1(hiscore_scores, k - 1).i = arr1(hiscore_scores, k).i;
      arr1(hiscore_scores, k).i = s;
    }
  }
}
