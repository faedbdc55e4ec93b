// Figures the benchmarks of travik-desk print.
#pragma once

#include <algorithm>
#include <vector>

namespace travik::bench {

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace travik::bench
