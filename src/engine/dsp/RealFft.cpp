#include "RealFft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <numbers>
#include <type_traits>
#include <vector>

namespace brindle {

namespace {

// ---------------------------------------------------------------- lanes

// Four single-precision lanes (SSE on x86-64, NEON on ARM). Every operation is
// lane by lane, so each lane rounds exactly as the scalar code would; the
// transforms work four independent butterflies at a time.
using V4 = float __attribute__((vector_size(16)));

inline V4 load4(const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, V4 v) {
    std::memcpy(p, &v, sizeof v);
}
inline V4 reversed(V4 v) {
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}
// Four complex values stored (re, im) in turn, as two lanes of parts.
inline void loadInterleaved(const float* p, V4& re, V4& im) {
    const V4 a = load4(p);
    const V4 b = load4(p + 4);
    re = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    im = __builtin_shufflevector(a, b, 1, 3, 5, 7);
}
inline void storeInterleaved(float* p, V4 re, V4 im) {
    store4(p, __builtin_shufflevector(re, im, 0, 4, 1, 5));
    store4(p + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
}

// A complex value whose parts are `T`: a float, or four lanes of them.
template <typename T>
struct Cx {
    T re;
    T im;
};

template <typename T>
inline Cx<T> operator+(Cx<T> a, Cx<T> b) {
    return {a.re + b.re, a.im + b.im};
}
template <typename T>
inline Cx<T> operator-(Cx<T> a, Cx<T> b) {
    return {a.re - b.re, a.im - b.im};
}
template <typename T>
inline Cx<T> operator*(Cx<T> a, float s) {
    return {a.re * s, a.im * s};
}
template <typename T, typename W>
inline Cx<T> mul(Cx<T> a, Cx<W> w) {
    return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
}
// a * (-i).
template <typename T>
inline Cx<T> negI(Cx<T> a) {
    return {a.im, -a.re};
}

// ---------------------------------------------------------------- butterflies

// Only forward kernels: the inverse transform is the forward one with the real
// and imaginary parts exchanged on the way in and out, which in the split
// layout below is an exchange of two pointers.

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
template <int P, typename T>
inline void oddDft(Cx<T>* v) {
    constexpr int H = (P - 1) / 2;
    Cx<T> a[H];
    Cx<T> b[H];
    Cx<T> sum = v[0];
#pragma GCC unroll 8
    for (int q = 1; q <= H; ++q) {
        a[q - 1] = v[q] + v[P - q];
        b[q - 1] = v[q] - v[P - q];
        sum = sum + a[q - 1];
    }
    Cx<T> y[P];
    y[0] = sum;
#pragma GCC unroll 8
    for (int r = 1; r <= H; ++r) {
        Cx<T> cosPart = v[0];
        Cx<T> sinPart = {T{}, T{}};
#pragma GCC unroll 8
        for (int q = 1; q <= H; ++q) {
            const int idx = (q * r) % P;
            const bool low = idx <= H;
            const float c = OddRoots<P>::c[(low ? idx : P - idx) - 1];
            const float s = low ? OddRoots<P>::s[idx - 1] : -OddRoots<P>::s[P - idx - 1];
            cosPart = cosPart + a[q - 1] * c;
            sinPart = sinPart + b[q - 1] * s;
        }
        y[r] = cosPart + negI(sinPart);
        y[P - r] = cosPart - negI(sinPart);
    }
#pragma GCC unroll 8
    for (int r = 0; r < P; ++r) v[r] = y[r];
}

template <int P, typename T>
struct Dft {
    static void run(Cx<T>* v) { oddDft<P>(v); }
};

template <typename T>
struct Dft<2, T> {
    static void run(Cx<T>* v) {
        const Cx<T> a = v[0];
        v[0] = a + v[1];
        v[1] = a - v[1];
    }
};

template <typename T>
struct Dft<4, T> {
    static void run(Cx<T>* v) {
        const Cx<T> a = v[0] + v[2];
        const Cx<T> b = v[0] - v[2];
        const Cx<T> c = v[1] + v[3];
        const Cx<T> d = negI(v[1] - v[3]);
        v[0] = a + c;
        v[1] = b + d;
        v[2] = a - c;
        v[3] = b - d;
    }
};

// Two 3-point transforms joined without twiddles (6 = 2 x 3, coprime): the
// input pairs (0,3), (2,5), (4,1) and the outputs land where the Chinese
// remainder map puts them.
template <typename T>
struct Dft<6, T> {
    static void run(Cx<T>* v) {
        Cx<T> s[3] = {v[0] + v[3], v[2] + v[5], v[4] + v[1]};
        Cx<T> d[3] = {v[0] - v[3], v[2] - v[5], v[4] - v[1]};
        oddDft<3>(s);
        oddDft<3>(d);
        v[0] = s[0];
        v[4] = s[1];
        v[2] = s[2];
        v[3] = d[0];
        v[1] = d[1];
        v[5] = d[2];
    }
};

template <typename T>
struct Dft<8, T> {
    static void run(Cx<T>* v) {
        constexpr float h = 0.707106781186547524f;
        Cx<T> e[4] = {v[0], v[2], v[4], v[6]};
        Cx<T> o[4] = {v[1], v[3], v[5], v[7]};
        Dft<4, T>::run(e);
        Dft<4, T>::run(o);
        const Cx<T> o1 = o[1];
        const Cx<T> o3 = o[3];
        o[1] = {(o1.re + o1.im) * h, (o1.im - o1.re) * h};
        o[3] = {(o3.im - o3.re) * h, -(o3.re + o3.im) * h};
        o[2] = negI(o[2]);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            v[k] = e[k] + o[k];
            v[k + 4] = e[k] - o[k];
        }
    }
};

// A prime radix without a kernel of its own: the same pairing as oddDft over
// the plan's tables of the P roots; `work` holds 3P values.
template <typename T>
void primeDft(Cx<T>* v, int p, const float* cosTable, const float* sinTable, Cx<T>* work) {
    const int h = (p - 1) / 2;
    Cx<T>* a = work;
    Cx<T>* b = work + h + 1;
    Cx<T>* y = work + 2 * (h + 1);
    Cx<T> sum = v[0];
    for (int q = 1; q <= h; ++q) {
        a[q] = v[q] + v[p - q];
        b[q] = v[q] - v[p - q];
        sum = sum + a[q];
    }
    y[0] = sum;
    for (int r = 1; r <= h; ++r) {
        Cx<T> cosPart = v[0];
        Cx<T> sinPart = {T{}, T{}};
        int idx = 0;
        for (int q = 1; q <= h; ++q) {
            idx += r;
            if (idx >= p) idx -= p;
            cosPart = cosPart + a[q] * cosTable[idx];
            sinPart = sinPart + b[q] * sinTable[idx];
        }
        y[r] = cosPart + negI(sinPart);
        y[p - r] = cosPart - negI(sinPart);
    }
    for (int r = 0; r < p; ++r) v[r] = y[r];
}

// ---------------------------------------------------------------- passes

// The complex data between passes: real parts and imaginary parts in arrays of
// their own, so that four neighbouring values load as one vector of lanes.
struct Split {
    float* re;
    float* im;
};
struct ConstSplit {
    const float* re;
    const float* im;
};

// One pass of a self-sorting decimation-in-time transform: the input holds
// `radix` x `groups` x `remaining` values ([q][c][k]), the output
// `groups` x `radix` x `remaining` ([c][r][k]): each group of `radix`
// transforms of `remaining` points becomes one of radix * remaining points.
struct FftStage {
    int radix;
    int remaining;
    int groups;
    int twiddle_offset;  // (radix - 1) x remaining twiddles from here, [q - 1][k]
};

struct ComplexFftPlan {
    int length = 0;
    std::vector<FftStage> stages;  // in the order they run
    std::vector<float> twiddle_re;
    std::vector<float> twiddle_im;
    // For prime radices above 8: cos and -sin of 2 pi j / P by j, per radix.
    std::vector<float> prime_cos;
    std::vector<float> prime_sin;
    std::vector<int> prime_offset;  // per stage; -1 for the kernel radices
    int largest_radix = 1;
    // One butterfly's values (largest_radix) and a prime kernel's work (3 P).
    std::vector<Cx<V4>> prime_work;
    std::vector<Cx<float>> prime_work_scalar;
};

// The butterfly of one stage, for four lanes or one.
struct StageKernel {
    int radix;
    const float* cos_table;
    const float* sin_table;
    Cx<V4>* work;
    Cx<float>* work_scalar;

    template <typename T>
    void run(Cx<T>* v) const {
        switch (radix) {
            case 2:
                return Dft<2, T>::run(v);
            case 3:
                return Dft<3, T>::run(v);
            case 4:
                return Dft<4, T>::run(v);
            case 5:
                return Dft<5, T>::run(v);
            case 6:
                return Dft<6, T>::run(v);
            case 7:
                return Dft<7, T>::run(v);
            case 8:
                return Dft<8, T>::run(v);
            default:
                if constexpr (sizeof(T) == sizeof(V4))
                    return primeDft(v, radix, cos_table, sin_table, work);
                else
                    return primeDft(v, radix, cos_table, sin_table, work_scalar);
        }
    }
};

// The pass with the radix known at compile time (0: any prime, through the
// kernel's tables). Lanes run along k where a sub-transform has four points or
// more, else along the groups, else (tiny transforms) one at a time. `lanes`
// and `singles` hold one butterfly's values for the prime kernels; the others
// keep theirs in registers.
template <int P>
void runStage(const FftStage& st, const StageKernel& kernel, ConstSplit in, Split out,
              const float* twRe, const float* twIm, Cx<V4>* lanes, Cx<float>* singles) {
    const int p = P ? P : st.radix;
    const int rem = st.remaining;
    const int groups = st.groups;
    const int stride = groups * rem;  // between inputs q and q + 1
    const int span = p * rem;         // one output group
    constexpr int kLocal = P ? P : 1;
    Cx<V4> localLanes[kLocal];
    Cx<float> localSingles[kLocal];
    Cx<V4>* v = P ? localLanes : lanes;
    Cx<float>* vs = P ? localSingles : singles;
    const auto butterfly = [&](auto* values) {
        if constexpr (P != 0) {
            using T = std::remove_reference_t<decltype(values->re)>;
            Dft<P, T>::run(values);
        } else {
            kernel.run(values);
        }
    };

    if (rem >= 4) {
        for (int c = 0; c < groups; ++c) {
            const int from = c * rem;
            const int to = c * span;
            for (int k0 = 0; k0 < rem; k0 += 4) {
                // The last block may overlap the one before: it rewrites the
                // same values, as the input is not overwritten.
                const int k = std::min(k0, rem - 4);
                v[0] = {load4(in.re + from + k), load4(in.im + from + k)};
                for (int q = 1; q < p; ++q) {
                    const int at = q * stride + from + k;
                    const int w = (q - 1) * rem + k;
                    v[q] = mul(Cx<V4>{load4(in.re + at), load4(in.im + at)},
                               Cx<V4>{load4(twRe + w), load4(twIm + w)});
                }
                butterfly(v);
                for (int r = 0; r < p; ++r) {
                    store4(out.re + to + r * rem + k, v[r].re);
                    store4(out.im + to + r * rem + k, v[r].im);
                }
            }
        }
        return;
    }
    if (groups >= 4) {
        for (int k = 0; k < rem; ++k) {
            for (int c0 = 0; c0 < groups; c0 += 4) {
                const int c = std::min(c0, groups - 4);
                for (int q = 0; q < p; ++q) {
                    const int at = q * stride + c * rem + k;
                    if (rem == 1) {
                        v[q] = {load4(in.re + at), load4(in.im + at)};
                    } else {
                        v[q] = {V4{in.re[at], in.re[at + rem], in.re[at + 2 * rem],
                                   in.re[at + 3 * rem]},
                                V4{in.im[at], in.im[at + rem], in.im[at + 2 * rem],
                                   in.im[at + 3 * rem]}};
                    }
                    if (q > 0 && k > 0) {
                        const int w = (q - 1) * rem + k;
                        v[q] = mul(v[q], Cx<float>{twRe[w], twIm[w]});
                    }
                }
                butterfly(v);
                for (int r = 0; r < p; ++r) {
                    const int at = c * span + r * rem + k;
                    for (int l = 0; l < 4; ++l) {
                        out.re[at + l * span] = v[r].re[l];
                        out.im[at + l * span] = v[r].im[l];
                    }
                }
            }
        }
        return;
    }
    for (int c = 0; c < groups; ++c) {
        for (int k = 0; k < rem; ++k) {
            for (int q = 0; q < p; ++q) {
                const int at = q * stride + c * rem + k;
                vs[q] = {in.re[at], in.im[at]};
                if (q > 0) {
                    const int w = (q - 1) * rem + k;
                    vs[q] = mul(vs[q], Cx<float>{twRe[w], twIm[w]});
                }
            }
            butterfly(vs);
            for (int r = 0; r < p; ++r) {
                out.re[c * span + r * rem + k] = vs[r].re;
                out.im[c * span + r * rem + k] = vs[r].im;
            }
        }
    }
}

// Runs the passes, alternating between `a` (which holds the input) and `b`;
// returns where the last one wrote.
ConstSplit complexForward(ComplexFftPlan& plan, Split a, Split b) {
    ConstSplit in{a.re, a.im};
    Split out = b;
    Split spare = a;
    // One butterfly's values at the front, the prime kernel's work after them.
    Cx<V4>* lanes = plan.prime_work.data();
    Cx<float>* singles = plan.prime_work_scalar.data();
    for (size_t s = 0; s < plan.stages.size(); ++s) {
        const FftStage& st = plan.stages[s];
        const float* twRe = plan.twiddle_re.data() + st.twiddle_offset;
        const float* twIm = plan.twiddle_im.data() + st.twiddle_offset;
        const int prime = plan.prime_offset[s];
        const StageKernel kernel{st.radix, prime >= 0 ? plan.prime_cos.data() + prime : nullptr,
                                 prime >= 0 ? plan.prime_sin.data() + prime : nullptr,
                                 lanes + plan.largest_radix, singles + plan.largest_radix};
        switch (st.radix) {
            case 2:
                runStage<2>(st, kernel, in, out, twRe, twIm, lanes, singles);
                break;
            case 3:
                runStage<3>(st, kernel, in, out, twRe, twIm, lanes, singles);
                break;
            case 4:
                runStage<4>(st, kernel, in, out, twRe, twIm, lanes, singles);
                break;
            case 5:
                runStage<5>(st, kernel, in, out, twRe, twIm, lanes, singles);
                break;
            case 6:
                runStage<6>(st, kernel, in, out, twRe, twIm, lanes, singles);
                break;
            case 7:
                runStage<7>(st, kernel, in, out, twRe, twIm, lanes, singles);
                break;
            case 8:
                runStage<8>(st, kernel, in, out, twRe, twIm, lanes, singles);
                break;
            default:
                runStage<0>(st, kernel, in, out, twRe, twIm, lanes, singles);
                break;
        }
        in = {out.re, out.im};
        std::swap(out, spare);
    }
    return in;
}

// Largest kernel radix first keeps the pass count low and gives the later
// passes sub-transforms long enough for the lanes; a length with no factor of
// 2..8 left goes on with its smallest prime factor.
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
            for (int d = 11; d <= n / d; d += 2) {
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

Cx<float> unitRoot(double turns) {
    const double angle = -2.0 * std::numbers::pi * turns;
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

void initComplexPlan(ComplexFftPlan& plan, int n) {
    plan.length = n;
    int rem = 1;
    int largest = 1;
    for (int radix : factorize(n)) {
        const int groups = n / (rem * radix);
        plan.stages.push_back({radix, rem, groups, static_cast<int>(plan.twiddle_re.size())});
        // The twiddle of input q for output k of a radix * rem point transform.
        const int span = radix * rem;
        for (int q = 1; q < radix; ++q)
            for (int k = 0; k < rem; ++k) {
                const Cx<float> w = unitRoot(static_cast<double>(q) * k / span);
                plan.twiddle_re.push_back(w.re);
                plan.twiddle_im.push_back(w.im);
            }
        if (radix > 8) {
            plan.prime_offset.push_back(static_cast<int>(plan.prime_cos.size()));
            for (int j = 0; j < radix; ++j) {
                const Cx<float> w = unitRoot(static_cast<double>(j) / radix);
                plan.prime_cos.push_back(w.re);
                plan.prime_sin.push_back(-w.im);
            }
        } else {
            plan.prime_offset.push_back(-1);
        }
        largest = std::max(largest, radix);
        rem *= radix;
    }
    plan.largest_radix = largest;
    plan.prime_work.resize(4 * static_cast<size_t>(largest) + 3);
    plan.prime_work_scalar.resize(4 * static_cast<size_t>(largest) + 3);
}

}  // namespace

struct RealFftPlan {
    int length = 0;  // M
    ComplexFftPlan half;
    std::vector<float> buffers;  // two split arrays of M/2 complex values
    // k = 1 .. M/4: exp(-i pi (k / (M/2) + 1/2)), parts apart.
    std::vector<float> split_re;
    std::vector<float> split_im;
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
        plan->buffers.assign(4 * static_cast<size_t>(n), 0.0f);
        for (int k = 1; k <= length / 4; ++k) {
            const Cx<float> w = unitRoot(0.5 * (static_cast<double>(k) / n + 0.5));
            plan->split_re.push_back(w.re);
            plan->split_im.push_back(w.im);
        }
        return plan;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int real_fft_length(const RealFftPlan* plan) {
    return plan ? plan->length : 0;
}

namespace {

Split bufferA(RealFftPlan* plan) {
    const int n = plan->half.length;
    return {plan->buffers.data(), plan->buffers.data() + n};
}
Split bufferB(RealFftPlan* plan) {
    const int n = plan->half.length;
    return {plan->buffers.data() + 2 * n, plan->buffers.data() + 3 * n};
}

}  // namespace

void real_fft_forward(RealFftPlan* plan, const float* in, std::complex<float>* out) {
    const int n = plan->half.length;
    // The even samples are the real parts, the odd ones the imaginary parts.
    const Split a = bufferA(plan);
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        V4 re, im;
        loadInterleaved(in + 2 * j, re, im);
        store4(a.re + j, re);
        store4(a.im + j, im);
    }
    for (; j < n; ++j) {
        a.re[j] = in[2 * j];
        a.im[j] = in[2 * j + 1];
    }
    const ConstSplit z = complexForward(plan->half, a, bufferB(plan));

    // std::complex<float> arrays may be accessed as interleaved floats.
    float* o = reinterpret_cast<float*>(out);
    const float* wr = plan->split_re.data();
    const float* wi = plan->split_im.data();
    const float z0re = z.re[0], z0im = z.im[0];
    o[0] = z0re + z0im;
    o[1] = 0.0f;
    o[2 * n] = z0re - z0im;
    o[2 * n + 1] = 0.0f;
    // Bins k and n - k come from the same two values; k < n - k here, the
    // middle bin (n even) after.
    const int pairs = (n - 1) / 2;
    int k = 1;
    for (; k + 3 <= pairs; k += 4) {
        const V4 zkRe = load4(z.re + k), zkIm = load4(z.im + k);
        const V4 znRe = reversed(load4(z.re + n - k - 3));
        const V4 znIm = -reversed(load4(z.im + n - k - 3));
        const V4 sumRe = zkRe + znRe, sumIm = zkIm + znIm;
        const V4 dRe = zkRe - znRe, dIm = zkIm - znIm;
        const V4 wRe = load4(wr + k - 1), wIm = load4(wi + k - 1);
        const V4 tRe = dRe * wRe - dIm * wIm, tIm = dRe * wIm + dIm * wRe;
        storeInterleaved(o + 2 * k, (sumRe + tRe) * 0.5f, (sumIm + tIm) * 0.5f);
        storeInterleaved(o + 2 * (n - k - 3), reversed((sumRe - tRe) * 0.5f),
                         reversed(-((sumIm - tIm) * 0.5f)));
    }
    for (; k <= n / 2; ++k) {
        const Cx<float> zk = {z.re[k], z.im[k]};
        const Cx<float> zn = {z.re[n - k], -z.im[n - k]};
        const Cx<float> sum = zk + zn;
        const Cx<float> t = mul(zk - zn, Cx<float>{wr[k - 1], wi[k - 1]});
        o[2 * k] = (sum.re + t.re) * 0.5f;
        o[2 * k + 1] = (sum.im + t.im) * 0.5f;
        // For the middle bin this second write is the one that stays.
        o[2 * (n - k)] = (sum.re - t.re) * 0.5f;
        o[2 * (n - k) + 1] = -((sum.im - t.im) * 0.5f);
    }
}

void real_fft_inverse(RealFftPlan* plan, const std::complex<float>* in, float* out) {
    const int n = plan->half.length;
    const float* x = reinterpret_cast<const float*>(in);
    const float* wr = plan->split_re.data();
    const float* wi = plan->split_im.data();
    // The spectrum of the packed sequence.
    const Split z = bufferA(plan);
    const float x0 = x[0];
    const float xn = x[2 * n];
    z.re[0] = x0 + xn;
    z.im[0] = x0 - xn;
    const int pairs = (n - 1) / 2;
    int k = 1;
    for (; k + 3 <= pairs; k += 4) {
        V4 xkRe, xkIm, xmRe, xmIm;
        loadInterleaved(x + 2 * k, xkRe, xkIm);
        loadInterleaved(x + 2 * (n - k - 3), xmRe, xmIm);
        xmRe = reversed(xmRe);
        xmIm = -reversed(xmIm);
        const V4 sumRe = xkRe + xmRe, sumIm = xkIm + xmIm;
        const V4 dRe = xkRe - xmRe, dIm = xkIm - xmIm;
        const V4 wRe = load4(wr + k - 1), wIm = load4(wi + k - 1);
        // Times the conjugate of the split factor.
        const V4 tRe = dRe * wRe + dIm * wIm, tIm = dIm * wRe - dRe * wIm;
        store4(z.re + k, sumRe + tRe);
        store4(z.im + k, sumIm + tIm);
        store4(z.re + n - k - 3, reversed(sumRe - tRe));
        store4(z.im + n - k - 3, reversed(-(sumIm - tIm)));
    }
    for (; k <= n / 2; ++k) {
        const Cx<float> xk = {x[2 * k], x[2 * k + 1]};
        const Cx<float> xm = {x[2 * (n - k)], -x[2 * (n - k) + 1]};
        const Cx<float> sum = xk + xm;
        const Cx<float> t = mul(xk - xm, Cx<float>{wr[k - 1], -wi[k - 1]});
        z.re[k] = sum.re + t.re;
        z.im[k] = sum.im + t.im;
        z.re[n - k] = sum.re - t.re;
        z.im[n - k] = -(sum.im - t.im);
    }
    const Split b = bufferB(plan);
    // The inverse is the forward transform with real and imaginary parts
    // exchanged on the way in and out.
    const ConstSplit swapped = complexForward(plan->half, {z.im, z.re}, {b.im, b.re});
    const ConstSplit result{swapped.im, swapped.re};
    int j = 0;
    for (; j + 4 <= n; j += 4)
        storeInterleaved(out + 2 * j, load4(result.re + j), load4(result.im + j));
    for (; j < n; ++j) {
        out[2 * j] = result.re[j];
        out[2 * j + 1] = result.im[j];
    }
}

}  // namespace brindle
