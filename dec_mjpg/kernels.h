// The instruction sets the decoder's kernels are built for. All of them give the same bytes; the
// decoder takes the best the processor has.
#pragma once

namespace framedec {

enum class Kernels { Portable, Sse2, Avx2 };

// AVX2 when the processor has it, else SSE2 (portable on a build without SSE2).
Kernels best_kernels();

// Whether this build and this processor can run the set.
bool kernels_available(Kernels kernels);

} // namespace framedec
