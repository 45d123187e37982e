// The longest curve line a reply may carry, shared by the benchmarks that read it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "sim/model.h"

namespace orvr::bench {

// "%.*f" narrowed until it fits exactly `width` characters (rounding may add a digit).
inline std::string Fixed(double v, int width, int decimals) {
    char text[32];
    for (int d = decimals; d >= 0; --d) {
        const int n = std::snprintf(text, sizeof text, "%.*f", d, v);
        if (n <= width) {
            return std::string(text) + std::string(static_cast<std::size_t>(width - n), '0');
        }
    }
    return text;
}

// kMaxPoints points of the widest form a point may take (an X of 7 characters, a Y of
// 12, two separators), log-spaced over 1 Hz .. 99999 Hz: the longest curve line.
inline std::string FullLengthLine(int channel) {
    std::string line;
    const int n = sim::Model::kMaxPoints;
    line.reserve(static_cast<std::size_t>(n) * 21);
    for (int i = 0; i < n; ++i) {
        const double x = std::min(99999.0, std::pow(10.0, 5.0 * i / (n - 1)));
        const int digits = static_cast<int>(std::floor(std::log10(x))) + 1;
        line += Fixed(x, 7, 6 - digits);
        line += ';';
        const double y = -55 + 40 * std::sin(i * 0.003 + channel) - 3 * channel;
        line += Fixed(y, 12, std::fabs(y) >= 10 ? 8 : 9);
        line += ';';
    }
    return line;
}

}  // namespace orvr::bench
