// The colour conversion every capture scaler of ours sets: BT.709 on both
// sides, full-range pictures in, limited- or full-range out.
#pragma once

extern "C" {
#include <libswscale/swscale.h>
}

namespace korvel {

inline void setBt709(SwsContext* ctx, bool dstFullRange)
{
    int const* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(ctx, coefficients, 1, coefficients, dstFullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
}

} // namespace korvel
