// Floating-point unit modes of the program.
#pragma once

namespace gorx::driver {

/// Makes the processor flush denormal results to zero and read denormal operands as zero
/// (MXCSR FTZ and DAZ on x86, FPCR.FZ on 64-bit ARM). Elsewhere the modes are left as they are.
/// Returns whether the modes are now in force.
bool enable_flush_to_zero();

} // namespace gorx::driver
