#include "inputs/micrateconvert.h"

void MicRateConverter::reset(int inputRate)
{
    m_step = inputRate > 0 ? double(inputRate) / 48000.0 : 1.0;
    m_pos = 0.0;
    m_previous = 0.0f;
    m_havePrevious = false;
}

void MicRateConverter::convert(float const* in, int count, std::vector<float>& out)
{
    if (count <= 0)
        return;
    if (!converting()) {
        out.insert(out.end(), in, in + count);
        return;
    }
    if (!m_havePrevious) {
        // The first output is the first input sample.
        m_previous = in[0];
        m_havePrevious = true;
        m_pos = 1.0;
    }
    // Position 0 is m_previous, position i (1..count) is in[i - 1].
    while (m_pos < double(count)) {
        int const i = int(m_pos);
        float const frac = float(m_pos - i);
        float const a = i == 0 ? m_previous : in[i - 1];
        float const b = in[i];
        out.push_back(a + (b - a) * frac);
        m_pos += m_step;
    }
    m_pos -= double(count);
    m_previous = in[count - 1];
}
