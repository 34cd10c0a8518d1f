#include "RealFft.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

namespace brindle {

namespace {

// Kernels work on interleaved (re, im) float arrays, so callers' real and
// complex buffers are used as they are; this small type keeps the arithmetic
// free of std::complex's NaN-recovery calls on every product.
struct Cpx {
    float re;
    float im;
};

inline Cpx operator+(Cpx a, Cpx b) {
    return {a.re + b.re, a.im + b.im};
}
inline Cpx operator-(Cpx a, Cpx b) {
    return {a.re - b.re, a.im - b.im};
}
inline Cpx operator*(Cpx a, float s) {
    return {a.re * s, a.im * s};
}
inline Cpx conj(Cpx a) {
    return {a.re, -a.im};
}
inline Cpx mul(Cpx a, Cpx b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Cpx load(const float* p, int i) {
    return {p[2 * i], p[2 * i + 1]};
}
inline void store(float* p, int i, Cpx v) {
    p[2 * i] = v.re;
    p[2 * i + 1] = v.im;
}

// The twiddles are stored for the forward direction; the inverse uses their
// conjugates, so both directions share one table and one family of kernels.
template <bool Inv>
inline Cpx rotate(Cpx a, Cpx w) {
    if constexpr (Inv)
        return {a.re * w.re + a.im * w.im, a.im * w.re - a.re * w.im};
    else
        return mul(a, w);
}

// a * (-i) forward, a * i inverse.
template <bool Inv>
inline Cpx quarter(Cpx a) {
    if constexpr (Inv)
        return {-a.im, a.re};
    else
        return {a.im, -a.re};
}

// cos and sin of 2 pi j / P for j = 1 .. (P - 1) / 2.
template <int P>
struct OddRoots;
template <>
struct OddRoots<3> {
    static constexpr float c[1] = {-0.5f};
    static constexpr float s[1] = {0.866025403784438647f};
};
template <>
struct OddRoots<5> {
    static constexpr float c[2] = {0.309016994374947424f, -0.809016994374947424f};
    static constexpr float s[2] = {0.951056516295153572f, 0.587785252292473129f};
};
template <>
struct OddRoots<7> {
    static constexpr float c[3] = {0.623489801858733531f, -0.222520933956314404f,
                                   -0.900968867902419126f};
    static constexpr float s[3] = {0.781831482468029809f, 0.974927912181823607f,
                                   0.433883739117558120f};
};

// A DFT of odd length P in place, pairing inputs q and P - q so that every
// root is used once for the cosine and once for the sine part.
template <int P, bool Inv>
inline void oddDft(Cpx* v) {
    constexpr int H = (P - 1) / 2;
    Cpx a[H];
    Cpx b[H];
    Cpx sum = v[0];
#pragma GCC unroll 8
    for (int q = 1; q <= H; ++q) {
        a[q - 1] = v[q] + v[P - q];
        b[q - 1] = v[q] - v[P - q];
        sum = sum + a[q - 1];
    }
    Cpx y[P];
    y[0] = sum;
#pragma GCC unroll 8
    for (int r = 1; r <= H; ++r) {
        Cpx cosPart = v[0];
        Cpx sinPart = {0.0f, 0.0f};
#pragma GCC unroll 8
        for (int q = 1; q <= H; ++q) {
            const int idx = (q * r) % P;
            const bool low = idx <= H;
            const float c = OddRoots<P>::c[(low ? idx : P - idx) - 1];
            const float s = low ? OddRoots<P>::s[idx - 1] : -OddRoots<P>::s[P - idx - 1];
            cosPart = cosPart + a[q - 1] * c;
            sinPart = sinPart + b[q - 1] * s;
        }
        // Forward: y[r] = cosPart - i sinPart, y[P - r] = cosPart + i sinPart.
        const Cpx minusI = {sinPart.im, -sinPart.re};
        const Cpx plusI = {-sinPart.im, sinPart.re};
        y[r] = cosPart + (Inv ? plusI : minusI);
        y[P - r] = cosPart + (Inv ? minusI : plusI);
    }
#pragma GCC unroll 8
    for (int r = 0; r < P; ++r) v[r] = y[r];
}

template <int P, bool Inv>
struct Butterfly {
    static void run(Cpx* v) { oddDft<P, Inv>(v); }
};

template <bool Inv>
struct Butterfly<2, Inv> {
    static void run(Cpx* v) {
        const Cpx a = v[0];
        const Cpx b = v[1];
        v[0] = a + b;
        v[1] = a - b;
    }
};

template <bool Inv>
struct Butterfly<4, Inv> {
    static void run(Cpx* v) {
        const Cpx a = v[0] + v[2];
        const Cpx b = v[0] - v[2];
        const Cpx c = v[1] + v[3];
        const Cpx d = quarter<Inv>(v[1] - v[3]);
        v[0] = a + c;
        v[1] = b + d;
        v[2] = a - c;
        v[3] = b - d;
    }
};

// Two 3-point transforms joined without twiddles (6 = 2 x 3, coprime): the
// input pairs (0,3), (2,5), (4,1) and the outputs land where the Chinese
// remainder map puts them.
template <bool Inv>
struct Butterfly<6, Inv> {
    static void run(Cpx* v) {
        Cpx s[3] = {v[0] + v[3], v[2] + v[5], v[4] + v[1]};
        Cpx d[3] = {v[0] - v[3], v[2] - v[5], v[4] - v[1]};
        oddDft<3, Inv>(s);
        oddDft<3, Inv>(d);
        v[0] = s[0];
        v[4] = s[1];
        v[2] = s[2];
        v[3] = d[0];
        v[1] = d[1];
        v[5] = d[2];
    }
};

template <bool Inv>
struct Butterfly<8, Inv> {
    static void run(Cpx* v) {
        constexpr float h = 0.707106781186547524f;
        Cpx e[4] = {v[0], v[2], v[4], v[6]};
        Cpx o[4] = {v[1], v[3], v[5], v[7]};
        Butterfly<4, Inv>::run(e);
        Butterfly<4, Inv>::run(o);
        const Cpx o1 = o[1];
        const Cpx o3 = o[3];
        if constexpr (Inv) {
            o[1] = {h * (o1.re - o1.im), h * (o1.re + o1.im)};
            o[3] = {-h * (o3.re + o3.im), h * (o3.re - o3.im)};
        } else {
            o[1] = {h * (o1.re + o1.im), h * (o1.im - o1.re)};
            o[3] = {h * (o3.im - o3.re), -h * (o3.re + o3.im)};
        }
        o[2] = quarter<Inv>(o[2]);
        for (int k = 0; k < 4; ++k) {
            v[k] = e[k] + o[k];
            v[k + 4] = e[k] - o[k];
        }
    }
};

struct FftStage {
    int radix;
    int remaining;       // length of the sub-transforms this stage joins
    int twiddle_offset;  // (radix - 1) * remaining twiddles from here
};

struct ComplexFftPlan {
    int length = 0;
    std::vector<Cpx> table;  // exp(-2 pi i j / length), for the generic radix
    std::vector<Cpx> twiddles;
    std::vector<FftStage> stages;
    bool generic = false;
    std::vector<Cpx> generic_scratch;  // one butterfly of the largest generic radix
};

// One pass of a self-sorting decimation-in-time transform: `in` holds
// length / remaining transforms of `remaining` points, one per residue class;
// each group of `radix` of them is joined into one transform of
// radix * remaining points. Both buffers are interleaved complex.
template <int P, bool Inv>
void radixStage(const float* in, float* out, int n, int rem, const Cpx* tw) {
    const int groups = n / (rem * P);
    const int stride = n / P;
    Cpx v[P];
    if (rem == 1) {
        for (int c = 0; c < groups; ++c) {
            for (int q = 0; q < P; ++q) v[q] = load(in, q * stride + c);
            Butterfly<P, Inv>::run(v);
            for (int r = 0; r < P; ++r) store(out, c * P + r, v[r]);
        }
        return;
    }
    for (int c = 0; c < groups; ++c) {
        const int from = c * rem;
        const int to = c * rem * P;
        for (int k = 0; k < rem; ++k) {
            const Cpx* w = tw + k * (P - 1);
            v[0] = load(in, from + k);
            for (int q = 1; q < P; ++q)
                v[q] = rotate<Inv>(load(in, q * stride + from + k), w[q - 1]);
            Butterfly<P, Inv>::run(v);
            for (int r = 0; r < P; ++r) store(out, to + r * rem + k, v[r]);
        }
    }
}

// The same pass for a prime radix without a kernel: a direct sum over the
// radix-point roots, read from the full table.
template <bool Inv>
void genericStage(ComplexFftPlan& plan, const float* in, float* out, const FftStage& stage) {
    const int n = plan.length;
    const int p = stage.radix;
    const int rem = stage.remaining;
    const int groups = n / (rem * p);
    const int stride = n / p;
    const int rootStep = n / p;
    Cpx* v = plan.generic_scratch.data();
    const Cpx* tw = plan.twiddles.data() + stage.twiddle_offset;
    for (int c = 0; c < groups; ++c) {
        const int from = c * rem;
        const int to = c * rem * p;
        for (int k = 0; k < rem; ++k) {
            v[0] = load(in, from + k);
            for (int q = 1; q < p; ++q)
                v[q] = rotate<Inv>(load(in, q * stride + from + k), tw[k * (p - 1) + q - 1]);
            for (int r = 0; r < p; ++r) {
                Cpx acc = v[0];
                int idx = 0;
                for (int q = 1; q < p; ++q) {
                    idx += r;
                    if (idx >= p) idx -= p;
                    acc = acc + rotate<Inv>(v[q], plan.table[idx * rootStep]);
                }
                store(out, to + r * rem + k, acc);
            }
        }
    }
}

template <bool Inv>
void runStage(ComplexFftPlan& plan, const float* in, float* out, const FftStage& stage) {
    const int n = plan.length;
    const Cpx* tw = plan.twiddles.data() + stage.twiddle_offset;
    switch (stage.radix) {
        case 2:
            return radixStage<2, Inv>(in, out, n, stage.remaining, tw);
        case 3:
            return radixStage<3, Inv>(in, out, n, stage.remaining, tw);
        case 4:
            return radixStage<4, Inv>(in, out, n, stage.remaining, tw);
        case 5:
            return radixStage<5, Inv>(in, out, n, stage.remaining, tw);
        case 6:
            return radixStage<6, Inv>(in, out, n, stage.remaining, tw);
        case 7:
            return radixStage<7, Inv>(in, out, n, stage.remaining, tw);
        case 8:
            return radixStage<8, Inv>(in, out, n, stage.remaining, tw);
        default:
            return genericStage<Inv>(plan, in, out, stage);
    }
}

// Transforms `src` into `dst`, using `scratch` as the second buffer of the
// ping-pong. The passes alternate so that the last one writes `dst`; `src`
// may be `scratch` only when the first pass writes `dst`, i.e. when the
// number of stages is odd (the caller arranges this).
template <bool Inv>
void complexTransform(ComplexFftPlan& plan, const float* src, float* dst, float* scratch) {
    const int count = static_cast<int>(plan.stages.size());
    if (count == 0) {
        if (src != dst) std::memmove(dst, src, 2 * sizeof(float) * plan.length);
        return;
    }
    const float* in = src;
    // Stages are listed from the outermost split inwards and run innermost first.
    for (int s = count - 1; s >= 0; --s) {
        float* out = (s % 2 == 0) ? dst : scratch;
        runStage<Inv>(plan, in, out, plan.stages[s]);
        in = out;
    }
}

// Largest kernel radix first keeps the pass count low; a length with no
// factor of 2..7 left goes on with its smallest prime factor.
std::vector<int> factorize(int n) {
    std::vector<int> radices;
    static constexpr int kKernels[] = {8, 7, 6, 5, 4, 3, 2};
    while (n > 1) {
        int radix = 0;
        for (int k : kKernels) {
            if (n % k == 0) {
                radix = k;
                break;
            }
        }
        if (radix == 0) {
            radix = n;
            for (int d = 7; d <= n / d; ++d) {
                if (n % d == 0) {
                    radix = d;
                    break;
                }
            }
        }
        radices.push_back(radix);
        n /= radix;
    }
    return radices;
}

Cpx unitRoot(double turns) {
    const double angle = -2.0 * std::numbers::pi * turns;
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

void initComplexPlan(ComplexFftPlan& plan, int n) {
    plan.length = n;
    plan.table.resize(n);
    for (int j = 0; j < n; ++j) plan.table[j] = unitRoot(static_cast<double>(j) / n);
    int rem = n;
    int maxGeneric = 0;
    for (int radix : factorize(n)) {
        rem /= radix;
        plan.stages.push_back({radix, rem, static_cast<int>(plan.twiddles.size())});
        // The twiddle of input q for output k of a radix * rem point transform.
        const int span = radix * rem;
        for (int k = 0; k < rem; ++k)
            for (int q = 1; q < radix; ++q)
                plan.twiddles.push_back(unitRoot(static_cast<double>(q) * k / span));
        if (radix > 8) {
            plan.generic = true;
            if (radix > maxGeneric) maxGeneric = radix;
        }
    }
    plan.generic_scratch.resize(maxGeneric);
}

}  // namespace

struct RealFftPlan {
    int length = 0;  // M
    ComplexFftPlan half;
    std::vector<float> scratch;  // M/2 complex values, interleaved
    std::vector<Cpx> split;      // k = 1 .. M/4: exp(-i pi (k / (M/2) + 1/2))
};

void real_fft_free(RealFftPlan* plan) {
    delete plan;
}

RealFftPlanPtr real_fft_alloc(int length) {
    if (length <= 0 || length % 2 != 0) {
        std::fputs("Real FFT must be even.\n", stderr);
        return nullptr;
    }
    try {
        RealFftPlanPtr plan(new RealFftPlan);
        const int n = length / 2;
        plan->length = length;
        initComplexPlan(plan->half, n);
        plan->scratch.assign(2 * static_cast<size_t>(n), 0.0f);
        plan->split.resize(length / 4);
        for (int k = 1; k <= length / 4; ++k)
            plan->split[k - 1] = unitRoot(0.5 * (static_cast<double>(k) / n + 0.5));
        return plan;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int real_fft_length(const RealFftPlan* plan) {
    return plan ? plan->length : 0;
}

void real_fft_forward(RealFftPlan* plan, const float* in, std::complex<float>* out) {
    const int n = plan->half.length;
    // std::complex<float> arrays may be accessed as interleaved floats.
    float* o = reinterpret_cast<float*>(out);
    // The even samples are the real parts, the odd ones the imaginary parts.
    complexTransform<false>(plan->half, in, o, plan->scratch.data());
    const Cpx z0 = load(o, 0);
    store(o, n, {z0.re - z0.im, 0.0f});
    store(o, 0, {z0.re + z0.im, 0.0f});
    for (int k = 1; k <= n / 2; ++k) {
        const Cpx zk = load(o, k);
        const Cpx zn = conj(load(o, n - k));
        const Cpx sum = zk + zn;
        const Cpx t = mul(zk - zn, plan->split[k - 1]);
        store(o, k, (sum + t) * 0.5f);
        store(o, n - k, conj(sum - t) * 0.5f);
    }
}

void real_fft_inverse(RealFftPlan* plan, const std::complex<float>* in, float* out) {
    const int n = plan->half.length;
    const int stages = static_cast<int>(plan->half.stages.size());
    float* scratch = plan->scratch.data();
    // The spectrum of the packed sequence goes where the first pass does not write.
    float* z = (stages % 2 == 1) ? scratch : out;
    const float x0 = in[0].real();
    const float xn = in[n].real();
    store(z, 0, {x0 + xn, x0 - xn});
    for (int k = 1; k <= n / 2; ++k) {
        const Cpx xk = {in[k].real(), in[k].imag()};
        const Cpx xm = {in[n - k].real(), -in[n - k].imag()};
        const Cpx sum = xk + xm;
        const Cpx t = mul(xk - xm, conj(plan->split[k - 1]));
        store(z, k, sum + t);
        store(z, n - k, conj(sum - t));
    }
    complexTransform<true>(plan->half, z, out, scratch);
}

}  // namespace brindle
