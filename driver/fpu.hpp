// Floating-point unit modes of the program.
#pragma once

namespace gorx::driver {

/// Makes the processor keep IEEE gradual underflow: clears flush-to-zero and denormals-are-zero
/// (MXCSR FTZ and DAZ on x86, FPCR.FZ on 64-bit ARM), so that subnormal samples (down to about
/// 4.9e-324) are read and reconstructed with their magnitudes instead of as zero; the scaling of
/// the samples by a power of two relies on it. Elsewhere the modes are left as they are.
/// Returns whether gradual underflow is now in force.
bool use_gradual_underflow();

} // namespace gorx::driver
