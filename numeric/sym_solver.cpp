// Integer Cholesky solver for small symmetric positive-definite systems in
// 32-bit fixed point with q fraction bits.
//
// Every product is utilxmul_64 (toward zero), every quotient utilxdiv
// (toward zero), every diagonal root utilSqrt (floor). Sums are 32-bit and
// wrap (lsc::sub32).
#include <cstdint>

#include "TSF_utility.h"
#include "platform/util_log.h"

namespace TSF_utility {

namespace {

constexpr const char* kTag = "TSF_utility";

}  // namespace

void utilCholeskyDecomposition_int(Qq* A, unsigned int n, unsigned int q)
{
    for (unsigned int i = 0; i < n; ++i) {
        Qq* ri = A + static_cast<size_t>(i) * n;
        for (unsigned int j = 0; j < i; ++j) {
            const Qq* rj = A + static_cast<size_t>(j) * n;
            Qq s = ri[j];
            for (unsigned int k = 0; k < j; ++k) s = lsc::sub32(s, utilxmul_64(rj[k], ri[k], q));
            ri[j] = utilxdiv(s, rj[j], q);
        }
        Qq d = ri[i];
        for (unsigned int k = 0; k < i; ++k) d = lsc::sub32(d, utilxmul_64(ri[k], ri[k], q));
        // A negative d reads as d + 2^32: a large pivot, not a trap.
        ri[i] = lsc::wrap32(utilSqrt(static_cast<UQq>(d), q));
    }
}

void utilforElim_int(const Qq* L, Qq* b, unsigned int n, unsigned int q)
{
    for (unsigned int i = 0; i < n; ++i) {
        const Qq* ri = L + static_cast<size_t>(i) * n;
        Qq s = b[i];
        for (unsigned int k = 0; k < i; ++k) s = lsc::sub32(s, utilxmul_64(b[k], ri[k], q));
        b[i] = utilxdiv(s, ri[i], q);
    }
}

void utiltranspose_int(Qq* A, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i) {
        for (unsigned int j = i + 1; j < n; ++j) {
            const Qq t = A[static_cast<size_t>(i) * n + j];
            A[static_cast<size_t>(i) * n + j] = A[static_cast<size_t>(j) * n + i];
            A[static_cast<size_t>(j) * n + i] = t;
        }
    }
}

void utilbackSub_int(const Qq* U, Qq* b, unsigned int n, unsigned int q)
{
    for (unsigned int i = n; i-- > 0;) {
        const Qq* ri = U + static_cast<size_t>(i) * n;
        Qq s = b[i];
        for (unsigned int k = i + 1; k < n; ++k) s = lsc::sub32(s, utilxmul_64(ri[k], b[k], q));
        b[i] = utilxdiv(s, ri[i], q);
    }
}

void utilsolveLS_Sym_int(Qq* A, Qq* b, unsigned int n, unsigned int q, int debug)
{
    if (debug == 1) utilLOGD(LSC_LOG_MODULE, kTag, "[Debug] utilsolveLS_Sym_int\n");
    utilCholeskyDecomposition_int(A, n, q);
    utilforElim_int(A, b, n, q);
    utiltranspose_int(A, n);
    utilbackSub_int(A, b, n, q);
}

}  // namespace TSF_utility
