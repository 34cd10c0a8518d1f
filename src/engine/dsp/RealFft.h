#pragma once

#include <complex>
#include <memory>

namespace brindle {

// A transform of M real values (M even) to the M/2 + 1 bins of non-negative
// frequency, computed as a complex transform of M/2 points (mixed radix 2..8,
// any other prime by a direct sum; real and imaginary parts in arrays of their
// own, four butterflies at a time) and a split step. The inverse runs the same
// passes with the parts exchanged. All twiddles and scratch space are made when
// the plan is; a transform allocates nothing, so a plan serves one thread at a
// time.
struct RealFftPlan;

void real_fft_free(RealFftPlan* plan);

struct RealFftPlanDeleter {
    void operator()(RealFftPlan* plan) const { real_fft_free(plan); }
};
using RealFftPlanPtr = std::unique_ptr<RealFftPlan, RealFftPlanDeleter>;

// Null (with a message on standard error) when `length` is not a positive even
// number, or when memory runs out.
RealFftPlanPtr real_fft_alloc(int length);

// The transform length M the plan was made for.
int real_fft_length(const RealFftPlan* plan);

// out[k] = sum over n of in[n] * exp(-2 pi i k n / M), k = 0 .. M/2, unnormalised;
// bins 0 and M/2 have zero imaginary parts. `in` holds M values, `out` M/2 + 1
// bins; the two must not overlap.
void real_fft_forward(RealFftPlan* plan, const float* in, std::complex<float>* out);

// The inverse of the forward transform without the 1/M, so that
// inverse(forward(x)) = M * x. Reads bins 0 .. M/2 (the imaginary parts of the
// first and last are ignored) and writes M values; the two must not overlap.
void real_fft_inverse(RealFftPlan* plan, const std::complex<float>* in, float* out);

}  // namespace brindle
