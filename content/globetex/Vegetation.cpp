/*
 * Recolours a day image of the Earth texel by texel. Water, found from the relief's sea level and
 * the darkness of the day colour, is shaded by depth. Land takes its colour from a plant-cover
 * estimate on a warm ramp, blended toward a cold ramp with latitude and then toward ice where the
 * day colour is bright and grey.
 */
#include "content/globetex/Vegetation.h"

#include <algorithm>
#include <cmath>

#include "content/globetex/NormalMap.h"

namespace globetex {
namespace {

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

double SmoothStep(double from, double to, double v) {
  const double t = Clamp01((v - from) / (to - from));
  // This is the Hermite smoothstep: 0 at `from`, 1 at `to`, with zero slope at both ends.
  return t * t * (3 - 2 * t);
}

struct Stop {
  double at;
  double rgb[3];
};

// Colours from bare ground to dense forest.
const Stop kWarm[] = {{0.0, {232, 205, 145}}, {0.2, {216, 200, 122}}, {0.4, {166, 196, 92}},
                      {0.65, {86, 160, 62}},  {0.9, {36, 122, 46}}};
const Stop kCold[] = {{0.0, {204, 198, 178}}, {0.2, {186, 190, 150}}, {0.4, {142, 170, 122}},
                      {0.65, {72, 132, 92}},  {0.9, {42, 102, 72}}};
const double kIce[3] = {240, 244, 250};
const double kShallowSea[3] = {122, 176, 222}, kDeepSea[3] = {46, 96, 172};

void Ramp(const Stop (&stops)[5], double t, double out[3]) {
  // i stops at segment 3 so that stops[i + 1] stays within the five stops; covers past 0.9 clamp
  // to the last colour through f.
  int i = 0;
  while (i < 3 && t > stops[i + 1].at) ++i;
  const double f = Clamp01((t - stops[i].at) / (stops[i + 1].at - stops[i].at));
  for (int c = 0; c < 3; ++c) out[c] = stops[i].rgb[c] + (stops[i + 1].rgb[c] - stops[i].rgb[c]) * f;
}

}  // namespace

double PlantCover(const uint8_t day[3]) {
  const double r = day[0], g = day[1], b = day[2];
  // The + 1 keeps a black texel from dividing by zero.
  const double green = (g - r) / (g + r + 1);
  const double dark = 1 - (r + g + b) / (3 * 255.0);
  // E.g. (100, 150, 80) gives green 0.199 and dark 0.569, so the cover is 0.6 * 0.855 + 0.4 *
  // 0.398, about 0.67.
  return Clamp01(0.6 * Clamp01((green + 0.1) / 0.35) + 0.4 * Clamp01((dark - 0.35) / 0.55));
}

void VegetationColour(const uint8_t day[3], int relief, double lat, uint8_t out[3]) {
  const int brightest = std::max({day[0], day[1], day[2]});
  const int darkest = std::min({day[0], day[1], day[2]});
  double rgb[3];
  // Water: the sea of the relief map where the day map is dark there too,
  // and lakes, nearly black in the day map.
  if ((relief <= kReliefSeaLevel && brightest < 60) || brightest < 16) {
    // Relief at sea level gives the shallow colour; 50 levels below it gives the deep one.
    const double depth = Clamp01((kReliefSeaLevel - relief) / 50.0);
    for (int c = 0; c < 3; ++c) rgb[c] = kShallowSea[c] + (kDeepSea[c] - kShallowSea[c]) * depth;
  } else {
    const double cover = PlantCover(day);
    double warm[3], cold[3];
    Ramp(kWarm, cover, warm);
    Ramp(kCold, cover, cold);
    const double boreal = SmoothStep(45, 62, std::fabs(lat));
    // Full ice needs a mean above 200 and a channel spread of 25 or less; a spread of 45 or more
    // gives none.
    const double ice = SmoothStep(150, 200, (day[0] + day[1] + day[2]) / 3.0) * Clamp01((45 - (brightest - darkest)) / 20.0);
    for (int c = 0; c < 3; ++c) {
      const double land = warm[c] + (cold[c] - warm[c]) * boreal;
      rgb[c] = land + (kIce[c] - land) * ice;
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(std::clamp(std::lround(rgb[c]), 0L, 255L));
}

Image Vegetation(const Image& day, const Image& relief, const globe::TextureBase& base) {
  Image out(day.width, day.height, 3);
  for (int y = 0; y < day.height; ++y) {
    double lon, lat;
    // Latitude depends only on the row, so it is taken once from column 0; relief must be at least
    // as large as the day image.
    TexelCentre(base, day.width, day.height, 0, y, lon, lat);
    for (int x = 0; x < day.width; ++x) VegetationColour(day.at(x, y), relief.at(x, y)[0], lat, out.at(x, y));
  }
  return out;
}

}  // namespace globetex
