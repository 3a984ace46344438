/*
 * Reduces samples to a median or an extreme; an empty vector gives 0, indistinguishable from a
 * measured zero.
 */
#pragma once
// Summaries of repeated measurements for the benchmarks.

#include <algorithm>
#include <vector>

namespace kavro::bench {

// By value, since sorting must not reorder the caller's samples.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  // Even count: {1, 2, 4, 9} gives (2 + 4) / 2 = 3.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
inline double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

}  // namespace kavro::bench
