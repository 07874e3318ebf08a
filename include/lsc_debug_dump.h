// Debug dumps of the ILC maps: the dump record's planes, the dump file
// names, a 24-bit BMP writer and a path splitter. Nothing here opens a
// file: the name builders only compose the paths, and the BMP writer writes
// to a file its caller opened.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cns_util_para.h"

using u8 = uint8_t;

// Allocates the 24 planes of w * h bytes (uninitialised) into info. A
// w * h outside 1..INT_MAX allocates nothing; when an allocation fails the
// others are freed. Either way every plane pointer is then null.
void ZEVRA_CNT_DBG_DUMP_init(ZEVRA_CNT_dump_Info* info, int w, int h);
// Composes the dump paths from info's folder (three, fourteen with the
// extended flag) and frees the 24 planes, leaving the pointers null. w and
// h are not read.
void ZEVRA_CNT_DBG_DUMP_save(ZEVRA_CNT_dump_Info* info, int w, int h);

// Compose folder\name of one image; the other arguments are not read and
// nothing is written.
void SNR_CNT_SaveImage_C3(char* folder, char* name, u8* p0, u8* p1, u8* p2, int a0, int a1, int a2, char* s0,
                          char* s1);
void SNR_SaveImage_C1UV(char* folder, char* name, u8* p0, int a0, int a1, int a2, char* s0, char* s1);

// Image writer of the dumps.
class IO_Parsing {
public:
    IO_Parsing() {}
    ~IO_Parsing() {}

    // One 24-bit BMP of the row-major planes r, g, b (w * h bytes each) to
    // f: a 54-byte header, then the rows bottom-up, each w pixels of blue,
    // green, red and w mod 4 zero bytes. w or h 0 writes the header alone.
    // Nothing is written for a null file or plane, a negative size, a file
    // size beyond 32 bits or a failed row allocation. Write errors are not
    // reported.
    void writeBMP(FILE* f, u8* r, u8* g, u8* b, int w, int h);
};

// Splits path at its last backslash: folder gets the text before it (cut
// to the dump record's folder field, terminated), or ".\" when there is no
// backslash. Returns 1 when the name has a character before its first '.',
// 0 when it begins with '.', -1 when it is empty (or an argument is null,
// folder then untouched).
int GetFolderPath(char* folder, char* path);
