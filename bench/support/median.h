#pragma once

#include <vector>

namespace support {

// The middle of `values`: the mean of the two middle ones when their number is
// even, 0 when there are none. Figures are compared by their medians, so that
// a stray slow run weighs nothing.
double median(std::vector<double> values);

}  // namespace support
