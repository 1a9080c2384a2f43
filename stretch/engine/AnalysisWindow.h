#pragma once
// Tabulated analysis and synthesis windows, each scaled to a mean of 1.0.

namespace stretch {

class CAnalysisWindow {
public:
    CAnalysisWindow() = default;
    virtual ~CAnalysisWindow();
    CAnalysisWindow(const CAnalysisWindow&) = delete;
    CAnalysisWindow& operator=(const CAnalysisWindow&) = delete;

    // Replaces the table with count points (count / 128 the ramp length); false when count <= 0
    // or the table cannot be allocated, leaving no table.
    bool Build(int count);
    int Count() const { return m_count; }
    const float* Table() const { return m_table; }
    // frame[i] *= table[i] for every point, or only the second half without the full flag.
    void Apply(float* frame, bool full) const;
    // table[k] with k clamped to the table; 0 without a table.
    float ValueAt(int k) const;

protected:
    virtual void Generate(float* table, int count, int ramp) const = 0;

private:
    int m_count = 0;
    float* m_table = nullptr;
};

class CHannWindow final : public CAnalysisWindow {
protected:
    void Generate(float* table, int count, int ramp) const override;
};

class CTrapezoidWindow final : public CAnalysisWindow {
protected:
    void Generate(float* table, int count, int ramp) const override;
};

class CBlackmanHarrisWindow final : public CAnalysisWindow {
protected:
    void Generate(float* table, int count, int ramp) const override;
};

}  // namespace stretch
