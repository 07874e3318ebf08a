// Helpers shared by the feature dispatcher and the per-frame road.
#pragma once

#include <cstddef>
#include <cstdint>

class AppTsf;
class TsfCore;
struct QOR_TSF_SET_PROC_INFO_STRUCT;
struct QOR_TSF_RESULT_INFO_STRUCT;

// Feature code 14: one whole frame.
uint32_t tsf_batch_full(AppTsf* app, QOR_TSF_SET_PROC_INFO_STRUCT* pIn, QOR_TSF_RESULT_INFO_STRUCT* pOut);

// Bytes of the LSC coefficient table the core holds for its geometry
// (the output table's area in the working buffer); 0 before setup.
size_t tsf_core_table_bytes(const TsfCore* core);

// The table copy rule: copies `bytes` bytes of src to dst. Fails, with its
// error line, when dst equals src or either is null, when bytes is 0 or
// negative, or when bytes exceeds `src_bytes`, what the source holds.
// With `copy` false only the checks run.
bool tsf_copy_shading_tbl(uint32_t* dst, const uint32_t* src, int32_t bytes, size_t src_bytes, bool copy = true);

// Scratch area of the per-frame road: the member area when `needed` bytes
// fit in it, else a temporary array released when the object goes. The
// heap flag follows the choice and returns to 0 on release. A failed
// allocation (logged) leaves no area: ok() is false.
class TsfScratch {
public:
    static constexpr size_t kMemberBytes = 37392;

    TsfScratch(uint32_t* member, uint32_t* heap_flag, size_t needed, const char* name);
    ~TsfScratch();
    TsfScratch(const TsfScratch&) = delete;
    TsfScratch& operator=(const TsfScratch&) = delete;

    bool ok() const { return data_ != nullptr; }
    uint32_t* data() const { return data_; }
    uint8_t* bytes() const { return reinterpret_cast<uint8_t*>(data_); }
    size_t size() const { return size_; }

private:
    uint32_t* data_;
    uint32_t* heap_;
    uint32_t* flag_;
    size_t size_;
};
