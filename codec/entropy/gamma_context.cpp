/*
 * Expands alternating runs of zeros and signed values into 8-bit or 16-bit buffers. Initialize
 * reads the first run's kind, and Decode then carries runKind and remaining from call to call, so
 * a run may span several buffers.
 */
#include "codec/entropy/gamma_context.h"

#include <type_traits>

NBX_IMPLEMENT_CLASS(TAVIK::ZGLGammaDecodeContext, TAVIK::ZGLAbstractDecodeContext);

namespace TAVIK {

void ZGLGammaDecodeContext::Initialize() {
    remaining = 0;
    runKind = (bitStream && bitStream->GetBit() == 0) ? kZeroRun : kValueRun;
}

u32 ZGLGammaDecodeContext::GetGammaCode() {
    return bitStream ? bitStream->GetGammaCode() : 0;
}

u32 ZGLGammaDecodeContext::DecodeBytes(i8* buffer, u32 n) {
    return Decode(buffer, n);
}

u32 ZGLGammaDecodeContext::DecodeWords(i16* buffer, u32 n) {
    return Decode(buffer, n);
}

template <class T>
u32 ZGLGammaDecodeContext::Decode(T* buffer, u32 n) {
    using U = std::make_unsigned_t<T>;
    if (n == 0 || !bitStream)
        return 0;
    if (remaining == 0) {
        remaining = GetGammaCode();
        if (remaining == 0)
            return 0;
    }
    u32 produced = 0;
    for (;;) {
        u32 k = n - produced;
        if (k > remaining)
            k = remaining;
        remaining -= k;
        if (runKind == kZeroRun) {
            for (u32 j = 0; j < k; ++j)
                buffer[produced++] = 0;
        } else {
            for (u32 j = 0; j < k; ++j) {
                const bool negative = bitStream->GetBit() == -1;
                // The cast keeps only the width of T: for bytes, a code of 256 becomes 0 and stops
                // decoding. Negating in the unsigned type turns magnitude 5 into 251, which is
                // stored as -5.
                const U magnitude = static_cast<U>(GetGammaCode());
                // A magnitude of 0 in the value's width is no valid code (a
                // failed read gives 0 as well).
                if (magnitude == 0)
                    return produced;
                buffer[produced++] =
                    static_cast<T>(negative ? static_cast<U>(0u - magnitude) : magnitude);
            }
        }
        // A run that ends exactly at n switches the kind now but leaves the next length unread;
        // the following call fetches it because remaining is 0.
        if (produced == n) {
            if (remaining == 0)
                runKind ^= 1;
            return produced;
        }
        runKind ^= 1;
        remaining = GetGammaCode();
        if (remaining == 0)
            return produced;
    }
}

}  // namespace TAVIK
