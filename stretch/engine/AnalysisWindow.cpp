/*
 * Fills a table of window gains and multiplies frames by it. Build allocates the table and has the
 * derived class's Generate write the curve, which ScaleToMean then rescales. Until Build succeeds
 * the count is 0, so Apply changes nothing.
 */
#include "stretch/engine/AnalysisWindow.h"

#include <cmath>
#include <new>

namespace stretch {

namespace {

void ScaleToMean(float* table, int count, double mean) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += table[i];
    // An all-zero table, such as a one-point Hann, would divide by zero below.
    if (sum == 0.0) return;
    const double k = mean * count / sum;
    for (int i = 0; i < count; ++i) table[i] = static_cast<float>(table[i] * k);
}

}  // namespace

CAnalysisWindow::~CAnalysisWindow() { delete[] m_table; }

bool CAnalysisWindow::Build(int count) {
    delete[] m_table;
    m_table = nullptr;
    m_count = 0;
    if (count <= 0) return false;
    m_table = new (std::nothrow) float[count];
    if (!m_table) return false;
    m_count = count;
    // Integer division: 1024 points give a ramp of 8, fewer than 128 give 0.
    Generate(m_table, count, count / 128);
    return true;
}

void CAnalysisWindow::Apply(float* frame, bool full) const {
    for (int i = full ? 0 : m_count / 2; i < m_count; ++i) frame[i] *= m_table[i];
}

float CAnalysisWindow::ValueAt(int k) const {
    if (m_count <= 0) return 0.0f;
    if (k < 0) k = 0;
    if (k >= m_count) k = m_count - 1;
    return m_table[k];
}

void CHannWindow::Generate(float* table, int count, int) const {
    // Dividing by count makes the curve periodic: four points 0, 0.5, 1, 0.5 scale to 0, 1, 2, 1.
    for (int i = 0; i < count; ++i) table[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / count));
    ScaleToMean(table, count, 1.0);
}

void CTrapezoidWindow::Generate(float* table, int count, int ramp) const {
    for (int i = 0; i < count; ++i) {
        double v = 1.0;
        // A window too short for a ramp stays flat.
        if (ramp > 0) {
            if (i <= ramp) v = static_cast<double>(i) / ramp;
            else if (i > count - ramp) v = static_cast<double>(count - i) / ramp;
        }
        table[i] = static_cast<float>(v);
    }
    ScaleToMean(table, count, 1.0);
}

void CBlackmanHarrisWindow::Generate(float* table, int count, int) const {
    for (int i = 0; i < count; ++i) {
        const double x = 2.0 * M_PI * i / count;
        // Unlike the Hann, this starts above zero: about 0.0127 before scaling.
        table[i] = static_cast<float>(0.4495899975299835 - 0.4936400055885315 * std::cos(x) +
                                      0.056770000606775284 * std::cos(2.0 * x));
    }
    ScaleToMean(table, count, 1.0 / count);
    ScaleToMean(table, count, 1.0);
}

}  // namespace stretch
