/*
 * Rasterises the land polygons by even-odd scanline filling on a grid of sample points finer than
 * the texels, then turns per-texel sample counts into coverage shares. WithLandAlpha thresholds
 * those shares into an alpha channel. Each polygon is filled once for each shift of -360, 0 or
 * +360 degrees whose bounds overlap the box, and one crossing list per sample row is reused
 * throughout.
 */
#include "content/globetex/LandMask.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace globetex {

std::vector<float> LandCoverage(const std::vector<globe::Polygon>& land, const globe::TextureBase& base, int width,
                                int height, int samples) {
  if (width <= 0 || height <= 0 || samples <= 0) throw std::invalid_argument("empty land coverage");
  const int rows = height * samples, columns = width * samples;
  const double lonSpan = base.lonEast - base.lonWest, latSpan = base.latNorth - base.latSouth;
  // Sample row i lies at latitude latNorth - (i + 0.5) * latSpan / rows and
  // sample column j at longitude lonWest + (j + 0.5) * lonSpan / columns.
  auto rowOf = [&](double lat) { return (base.latNorth - lat) / latSpan * rows - 0.5; };
  auto columnOf = [&](double lon) { return (lon - base.lonWest) / lonSpan * columns - 0.5; };
  std::vector<int> counts(static_cast<size_t>(width) * height, 0);
  std::vector<std::vector<double>> crossings(static_cast<size_t>(rows));
  for (const globe::Polygon& polygon : land) {
    if (polygon.rings.empty() || polygon.maxLat < base.latSouth || polygon.minLat > base.latNorth) continue;
    for (int turn : {-1, 0, 1}) {
      const double shift = 360.0 * turn;
      if (polygon.maxLon + shift < base.lonWest || polygon.minLon + shift > base.lonEast) continue;
      // These are the rows covered by the polygon's latitude bounds; only their crossing lists are
      // cleared, filled and read for this shift.
      const int i0 = std::max(0, static_cast<int>(std::floor(rowOf(polygon.maxLat))));
      const int i1 = std::min(rows - 1, static_cast<int>(std::ceil(rowOf(polygon.minLat))));
      if (i0 > i1) continue;
      for (int i = i0; i <= i1; ++i) crossings[static_cast<size_t>(i)].clear();
      for (const auto& ring : polygon.rings) {
        const size_t n = ring.size();
        for (size_t k = 0; k < n; ++k) {
          const globe::LonLat& p = ring[k];
          const globe::LonLat& q = ring[(k + 1) % n];
          const double yp = rowOf(p.lat), yq = rowOf(q.lat);
          // A horizontal edge crosses no sample row's centre line, and it would divide by zero
          // below.
          if (yp == yq) continue;
          const double xp = columnOf(p.lon + shift), xq = columnOf(q.lon + shift);
          const double ylo = std::min(yp, yq), yhi = std::max(yp, yq);
          // Sample rows whose centre line y = i satisfies ylo <= i < yhi.
          for (int i = std::max(i0, static_cast<int>(std::ceil(ylo))); i <= i1 && i < yhi; ++i)
            crossings[static_cast<size_t>(i)].push_back(xp + (i - yp) * (xq - xp) / (yq - yp));
        }
      }
      for (int i = i0; i <= i1; ++i) {
        auto& xs = crossings[static_cast<size_t>(i)];
        std::sort(xs.begin(), xs.end());
        int* row = &counts[static_cast<size_t>(i / samples) * width];
        // Even-odd: the samples between each pair of crossings are inside.
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
          const int j0 = std::max(0, static_cast<int>(std::ceil(xs[k])));
          // Samples j with xs[k] <= j < xs[k + 1] are inside; e.g. crossings 1.2 and 4.0 fill
          // samples 2 and 3.
          const int j1 = std::min(columns, static_cast<int>(std::ceil(xs[k + 1])));
          // Each inside sample adds one to its texel, at column j / samples of texel row i /
          // samples.
          for (int j = j0; j < j1; ++j) ++row[j / samples];
        }
      }
    }
  }
  std::vector<float> coverage(counts.size());
  const float perTexel = static_cast<float>(samples * samples);
  // Overlapping polygons or shifts can count a sample twice, hence the cap; with 4 samples a side,
  // 10 inside samples give 10 / 16 = 0.625.
  for (size_t t = 0; t < counts.size(); ++t) coverage[t] = std::min(1.0f, counts[t] / perTexel);
  return coverage;
}

Image WithLandAlpha(const Image& rgb, const std::vector<float>& coverage) {
  if (rgb.channels != 3 || coverage.size() != static_cast<size_t>(rgb.width) * rgb.height)
    throw std::invalid_argument("the land alpha needs an RGB image and one coverage a texel");
  Image out(rgb.width, rgb.height, 4);
  for (size_t t = 0; t < coverage.size(); ++t) {
    std::copy_n(&rgb.data[t * 3], 3, &out.data[t * 4]);
    // A texel exactly at the threshold, e.g. 8 of 16 samples, counts as land.
    out.data[t * 4 + 3] = coverage[t] >= kLandShare ? 255 : 0;
  }
  return out;
}

}  // namespace globetex
