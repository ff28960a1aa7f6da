// The sound formats the library reads, as one table (formats.cpp).  A record
// names a format and gives its sample loader, its stream reader, or both, and
// its place in each trial order.  Sample import and stream opening walk the
// table in their own order, asking each reader in turn; a reader answers with
// an explicit result, so "not my format" is never guessed from an error code.
// Internal to the sound library.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "internal/audsys_internal.h"

struct SoundFormat;

// ---- what a reader made of a source ------------------------------------------------
enum class ReadStatus : uint8_t {
  Ok,
  // Not this reader's format, or a variant of it the reader does not decode:
  // the next reader in the trial order may take it.
  NotMine,
  // The reader's format, but it could not be read (out of memory, broken
  // data, no sample slot): `error` says why.
  Failed,
};

struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  int32_t error = AUDSYS_OK;  // the code callers see: AUDSYS_ERR_FORMAT for NotMine
  bool ok() const { return status == ReadStatus::Ok; }
  explicit operator bool() const { return ok(); }
};

// A refusal also leaves its code in the library's last error, as every
// failing call of the library does, so that a reader called on its own
// reports like one.
inline ReadResult readOk() { return {}; }
inline ReadResult readNotMine() {
  audsysSetError(AUDSYS_ERR_FORMAT);
  return {ReadStatus::NotMine, AUDSYS_ERR_FORMAT};
}
inline ReadResult readFailed(int32_t error) {
  if (error == AUDSYS_OK) error = AUDSYS_ERR_MEMORY;
  audsysSetError(error);
  return {ReadStatus::Failed, error};
}

// ---- sample loaders ----------------------------------------------------------------
// Reads the whole source (positioned at its start) into a new sample in
// `slot`, as AUDSYS_Sample_Alloc takes slots; `mode` is the caller's.  On Ok
// `*out` is the sample; otherwise no sample is left behind.
using SampleLoader = ReadResult (*)(SysFile* file, int32_t slot, uint32_t mode, const char* name,
                                    AudioSample** out);

// ---- stream readers ----------------------------------------------------------------
// The source a stream reads from.  `file` is null for sources a reader opens
// by name itself (the media reader: files and "http://" addresses).
struct StreamSource {
  SysFile* file = nullptr;
  std::string name;
  uint32_t mode = 0;
};

struct StreamReader {
  const char* name;
  // Accepts the source (fills `fmt` and the decoder) or refuses it.
  ReadResult (*open)(const StreamSource& src, SoundFormat& fmt, void** decoder);
  // Up to `bytes` decoded bytes into dst (little-endian, signed 16-bit or
  // unsigned 8-bit as the format's mode says); the count delivered, 0 at the
  // end, -1 on a failure.
  int32_t (*read)(void* decoder, void* dst, int32_t bytes);
  // Repositions to a decoded byte offset from the start of the data.
  bool (*seek)(void* decoder, int64_t offset);
  void (*close)(void* decoder);
};

// ---- song loaders ------------------------------------------------------------------
// Fills a tracker song from a whole file image, or refuses it (NotMine) or
// fails; what it allocated stays in the song, which the caller frees.
struct TrackerSong;
using SongLoader = ReadResult (*)(TrackerSong* song, std::span<const uint8_t> file);

// ---- the table ---------------------------------------------------------------------
struct FormatRecord {
  const char* name;
  // Place in the samples' trial order (lower first); 0 with no loader.
  int32_t sampleTrial;
  SampleLoader loadSample;  // null: the format is not read into samples
  // Place in the streams' trial order (lower first); 0 with no reader.
  int32_t streamTrial;
  const StreamReader* stream;  // null: the format does not stream
  // Place in the songs' trial order (lower first); 0 with no loader.
  int32_t songTrial = 0;
  SongLoader loadSong = nullptr;  // null: not a song format
};

// Every record, in table order.
std::span<const FormatRecord> formatTable();
// The records sample import and stream opening try, in their trial orders.
std::span<const FormatRecord* const> sampleTrialOrder();
std::span<const FormatRecord* const> streamTrialOrder();
std::span<const FormatRecord* const> songTrialOrder();
// Puts other records in place of the library's own (tests); an empty span
// restores the library's.  The records must outlive their use.
void formatTableReplace(std::span<const FormatRecord> records);
