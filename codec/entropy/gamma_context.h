// Run-length gamma decoding of small signed values (image and sound
// coefficients): runs of zeros alternate with runs of values, each run's
// length gamma-coded and each value a sign bit and a gamma-coded magnitude.
#pragma once

#include "codec/entropy/newer_context.h"

namespace TAVIK {

class ZGLGammaDecodeContext : public ZGLAbstractDecodeContext {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kZeroRun = 0;
    static constexpr u32 kValueRun = 1;

    // Reads the kind of the first run; must come before decoding.
    void Initialize();
    // One gamma-coded value (>= 1), 0 when the data ends.
    u32 GetGammaCode();
    // Values produced; fewer than n when the data ends or is damaged.
    [[nodiscard]] u32 DecodeBytes(i8* buffer, u32 n);
    [[nodiscard]] u32 DecodeWords(i16* buffer, u32 n);

    [[nodiscard]] u32 Read(void* buffer, u32 n) override {
        return DecodeBytes(static_cast<i8*>(buffer), n);
    }

    u32 runKind = kValueRun;
    u32 remaining = 0;  // values left in the current run

protected:
    template <class T>
    [[nodiscard]] u32 Decode(T* buffer, u32 n);
};

}  // namespace TAVIK
