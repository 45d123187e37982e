#pragma once

namespace orvr {

// Drawing code of the toolkit can leave the upper halves of the AVX registers in use. On
// processors that then charge every switch between SSE and AVX code, and the C library's
// maths functions switch inside each call, a log10 costs twenty times its price. Called
// before a loop that leans on them, as the processor makers advise.
inline void ClearUpperVectorState();

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx"))) inline void ClearUpperAvxHalves() {
    __builtin_ia32_vzeroupper();
}
#endif

inline void ClearUpperVectorState() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) {
        ClearUpperAvxHalves();
    }
#endif
}

}  // namespace orvr
