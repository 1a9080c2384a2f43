#pragma once
// In-place complex transforms of the stretch engine. Complex values are (real, imaginary) pairs
// of floats in one array.

namespace stretch {

// Power-of-two complex FFT with a quarter-wave cosine table.
class CFft {
public:
    CFft() = default;
    ~CFft();
    CFft(const CFft&) = delete;
    CFft& operator=(const CFft&) = delete;

    // 0; -4 for a size the transform cannot take (below 8, above 2^19 or not a power of two);
    // -1 when the table cannot be allocated. The old table goes in every case.
    int SetSize(int n);
    int Size() const { return m_n; }
    int Log2Size() const { return m_log2; }
    bool Ready() const { return m_table != nullptr; }

    // X[k] = sum x[j] e^(-2 pi i j k / n), unscaled. Nothing without a table.
    void Forward(float* data) const;
    // x[j] = (1/n) sum X[k] e^(+2 pi i j k / n).
    void Inverse(float* data) const;
    // Where complex value j goes in the bit-reversed order the butterflies start from (n places;
    // nullptr without a table). A caller that writes its values there skips the reordering pass.
    const int* Reversed() const { return m_reversed; }
    // Forward of values already written in that order: the same result as Forward of them in
    // natural order.
    void ForwardOfReversed(float* data) const;

private:
    void Transform(float* data, int sign) const;
    void Twiddle(int k, float& c, float& s) const;  // cos and sin of 2 pi k / n, 0 <= k < n

    int m_n = 0;
    int m_log2 = 0;
    float* m_table = nullptr;  // cos(2 pi i / n), i = 0 .. n/4
    float* m_twiddles = nullptr;  // per stage, (cos, sin) pairs taken from the table
    int* m_swaps = nullptr;       // the bit-reversal's exchanges as index pairs
    int* m_reversed = nullptr;    // each index's bit-reversed place
    int m_swapCount = 0;
};

// Self-contained radix-2 transform; twiddle exponents carry the sign of direction (+1 or -1),
// no scaling. n must be a power of two; other sizes leave the data as it was.
void ComplexFftRadix2(float* data, int direction, int n);

}  // namespace stretch
