// File, folder, bank and stream commands, as a module links against them.
// Each declaration binds to the runtime symbol through an asm label; every
// parameter, defaults included, is passed explicitly.  A string passed in
// belongs to the command (it frees it); a string returned is new and belongs
// to the caller.  Handles are 32-bit; 0 means none.
#pragma once

#include "vexil/freestanding.h"

struct ScriptString;

extern "C" {
// Streams (files and network streams alike).
int32_t vx_Eof(int32_t stream) asm("_feof");
int32_t vx_ReadAvail(int32_t stream) asm("_freadavail");
int32_t vx_ReadByte(int32_t stream) asm("_freadbyte");
int32_t vx_ReadShort(int32_t stream) asm("_freadshort");
int32_t vx_ReadInt(int32_t stream) asm("_freadint");
float vx_ReadFloat(int32_t stream) asm("_freadfloat");
ScriptString* vx_ReadString(int32_t stream) asm("_freadstring");
ScriptString* vx_ReadLine(int32_t stream) asm("_freadline");
void vx_WriteByte(int32_t stream, int32_t byte) asm("_fwritebyte");
void vx_WriteShort(int32_t stream, int32_t short_value) asm("_fwriteshort");
void vx_WriteInt(int32_t stream, int32_t int_value) asm("_fwriteint");
void vx_WriteFloat(int32_t stream, float float_value) asm("_fwritefloat");
void vx_WriteString(int32_t stream, ScriptString* string) asm("_fwritestring");
void vx_WriteLine(int32_t stream, ScriptString* string) asm("_fwriteline");
void vx_CopyStream(int32_t src_stream, int32_t dest_stream, int32_t buffer_size /* 16384 */) asm("_fcopystream");

// Files, folders and the file system.  Names may use '\' and any case.
int32_t vx_OpenFile(ScriptString* filename) asm("_fopenfile");
int32_t vx_ReadFile(ScriptString* filename) asm("_freadfile");
int32_t vx_WriteFile(ScriptString* filename) asm("_fwritefile");
void vx_CloseFile(int32_t file_stream) asm("_fclosefile");
int32_t vx_FilePos(int32_t file_stream) asm("_ffilepos");
int32_t vx_SeekFile(int32_t file_stream, int32_t pos) asm("_fseekfile");
int32_t vx_ReadDir(ScriptString* dirname) asm("_freaddir");
void vx_CloseDir(int32_t dir) asm("_fclosedir");
ScriptString* vx_NextFile(int32_t dir) asm("_fnextfile");
ScriptString* vx_CurrentDir() asm("_fcurrentdir");
void vx_ChangeDir(ScriptString* dir) asm("_fchangedir");
void vx_CreateDir(ScriptString* dir) asm("_fcreatedir");
void vx_DeleteDir(ScriptString* dir) asm("_fdeletedir");
int32_t vx_FileSize(ScriptString* file) asm("_ffilesize");
int32_t vx_FileType(ScriptString* file) asm("_ffiletype");
void vx_CopyFile(ScriptString* file, ScriptString* to) asm("_fcopyfile");
void vx_DeleteFile(ScriptString* file) asm("_fdeletefile");
// Moves a file to a new name in one step, replacing a file there; its bytes
// are on disk before the name changes.
void vx_RenameFile(ScriptString* file, ScriptString* to) asm("_frenamefile");

// Banks.
int32_t vx_CreateBank(int32_t size /* 0 */) asm("_fcreatebank");
void vx_FreeBank(int32_t bank) asm("_ffreebank");
int32_t vx_BankSize(int32_t bank) asm("_fbanksize");
void vx_ResizeBank(int32_t bank, int32_t size) asm("_fresizebank");
void vx_CopyBank(int32_t src_bank, int32_t src_offset, int32_t dest_bank, int32_t dest_offset, int32_t count)
    asm("_fcopybank");
int32_t vx_PeekByte(int32_t bank, int32_t offset) asm("_fpeekbyte");
int32_t vx_PeekShort(int32_t bank, int32_t offset) asm("_fpeekshort");
int32_t vx_PeekInt(int32_t bank, int32_t offset) asm("_fpeekint");
float vx_PeekFloat(int32_t bank, int32_t offset) asm("_fpeekfloat");
void vx_PokeByte(int32_t bank, int32_t offset, int32_t value) asm("_fpokebyte");
void vx_PokeShort(int32_t bank, int32_t offset, int32_t value) asm("_fpokeshort");
void vx_PokeInt(int32_t bank, int32_t offset, int32_t value) asm("_fpokeint");
void vx_PokeFloat(int32_t bank, int32_t offset, float value) asm("_fpokefloat");
int32_t vx_ReadBytes(int32_t bank, int32_t file, int32_t offset, int32_t count) asm("_freadbytes");
int32_t vx_WriteBytes(int32_t bank, int32_t file, int32_t offset, int32_t count) asm("_fwritebytes");
int32_t vx_CallDLL(ScriptString* dll_name, ScriptString* func_name, int32_t in_bank /* 0 */,
                   int32_t out_bank /* 0 */) asm("_fcalldll");
}
