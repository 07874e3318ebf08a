// OIS calibration block and its dump file.
#pragma once

// The unit's OIS calibration: nine records of 260 bytes, little-endian.
// Record k starts with its u16 OIS position; 17 u16 profile values follow
// in the packed or the wide layout.
constexpr int TSF_OIS_RECORDS = 9;
constexpr int TSF_OIS_RECORD_BYTES = 260;
constexpr int TSF_OIS_CAL_BYTES = TSF_OIS_RECORDS * TSF_OIS_RECORD_BYTES;  // 2,340
constexpr int TSF_OIS_POINTS = 17;
constexpr int TSF_OIS_REF_POS = 2048;          // reference position of the calibration
constexpr int TSF_OIS_DUMP_FRAMES = 5;         // frames after set-up that may dump
constexpr const char* TSF_OIS_DUMP_SUBPATH = "/shading_otp/unit_ois.otp";  // below utilDumpRoot()

// Writes width * height * 4 bytes of buffer to the OIS dump file below the
// dump root. Returns 1 when the file could be opened, else 0. Nothing is
// opened for a null buffer, a width or height of 0 or less, or a byte count
// above the int range.
int DumpOISOTPToFile(int width, int height, int* buffer);
