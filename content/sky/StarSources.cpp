#include "content/sky/StarSources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Engine/Astro/AstroClock.h"

namespace starsource {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// A run of digits (and at most one point) as a number; false when the text
// holds anything else or nothing.
bool ParseNumber(const std::string& text, double& out) {
  std::string t = text;
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  if (t.empty()) return false;
  char* end = nullptr;
  out = std::strtod(t.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out);
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool ParseCatalogueLine(const std::string& line, CatalogueStar& out) {
  if (line.size() < 56 || line[0] == '#') return false;
  double h, m, s, d, dm, ds, v;
  if (!ParseNumber(line.substr(0, 2), h) || !ParseNumber(line.substr(2, 2), m) ||
      !ParseNumber(line.substr(4, 5), s))
    return false;
  const char sign = line[10];
  if (sign != '+' && sign != '-') return false;
  if (!ParseNumber(line.substr(11, 2), d) || !ParseNumber(line.substr(13, 2), dm) ||
      !ParseNumber(line.substr(15, 4), ds))
    return false;
  if (!ParseNumber(line.substr(45, 6), v)) return false;
  const double ra = (h + m / 60.0 + s / 3600.0) * 15.0;
  const double dec = (sign == '-' ? -1.0 : 1.0) * (d + dm / 60.0 + ds / 3600.0);
  if (!(ra >= 0.0 && ra < 360.0) || !(dec >= -90.0 && dec <= 90.0) || m >= 60 || s >= 60 || dm >= 60 ||
      ds >= 60)
    return false;
  CatalogueStar star;
  star.rightAscension = ra;
  star.declination = dec;
  star.magnitude = static_cast<float>(v);
  double bv;
  if (ParseNumber(line.substr(51, 5), bv)) {
    star.colourIndex = static_cast<float>(bv);
    star.hasColourIndex = true;
  }
  const size_t comma = line.find(',', 56);
  if (comma != std::string::npos) {
    const std::string rest = line.substr(comma + 1);
    const size_t second = rest.find(',');
    star.designation = Trim(rest.substr(0, second));
    if (second != std::string::npos) star.name = Trim(rest.substr(second + 1));
  }
  out = star;
  return true;
}

std::vector<CatalogueStar> ReadCatalogue(const std::string& path) {
  std::istringstream in(ReadWhole(path));
  std::vector<CatalogueStar> stars;
  std::string line;
  while (std::getline(in, line)) {
    CatalogueStar star;
    if (ParseCatalogueLine(line, star)) stars.push_back(star);
  }
  return stars;
}

bool ParseBrightStarLine(const std::string& line, NumberedStar& out) {
  if (line.empty() || line[0] == '#') return false;
  const size_t open = line.find('"');
  const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
  if (close == std::string::npos) return false;
  std::istringstream head(line.substr(0, open)), tail(line.substr(close + 1));
  double dec, raHours, mag;
  long long hr, hd;
  if (!(head >> dec >> raHours >> mag) || !(tail >> hr >> hd)) return false;
  if (!(dec >= -90 && dec <= 90) || !(raHours >= 0 && raHours < 24) || hd < 0 || hd > 0x7FFFFFFF)
    return false;
  out.declination = dec;
  out.rightAscension = raHours * 15.0;
  out.magnitude = static_cast<float>(mag);
  out.hd = static_cast<uint32_t>(hd);
  out.hr = hr > 0 && hr <= 0x7FFFFFFF ? static_cast<uint32_t>(hr) : 0;
  return true;
}

std::vector<NumberedStar> ReadBrightStars(const std::string& path) {
  std::istringstream in(ReadWhole(path));
  std::vector<NumberedStar> stars;
  std::string line;
  while (std::getline(in, line)) {
    NumberedStar star;
    if (ParseBrightStarLine(line, star)) stars.push_back(star);
  }
  return stars;
}

std::vector<NumberedStar> ParseNumberedStarFile(const std::string& bytes) {
  // 124 bytes of text, the marker "SK", a version byte, the number of fields
  // (u16) and 16 bytes per field (name, size, type, scale); then the number
  // of trixels (u32) and per trixel its id, record offset and record count
  // (u32 each); records of 32 bytes: RA (hours x 1e6), Dec (degrees x 1e5),
  // two proper motions, parallax, HD (i32 each), magnitude and B-V
  // (i16, x 100), spectral type, flags.
  auto u32 = [&bytes](size_t at) {
    if (at + 4 > bytes.size()) throw std::runtime_error("numbered star file cut short");
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  if (bytes.size() < 129 || bytes.compare(124, 2, "SK") != 0)
    throw std::runtime_error("not a numbered star file");
  uint16_t fields;
  std::memcpy(&fields, bytes.data() + 127, 2);
  size_t at = 129 + 16 * size_t(fields);
  const uint32_t trixels = u32(at);
  at += 4;
  std::vector<NumberedStar> stars;
  for (uint32_t t = 0; t < trixels; ++t, at += 12) {
    const uint32_t offset = u32(at + 4), count = u32(at + 8);
    if (offset > bytes.size() || count > (bytes.size() - offset) / 32)
      throw std::runtime_error("numbered star file: trixel beyond the end");
    for (uint32_t k = 0; k < count; ++k) {
      const char* r = bytes.data() + offset + 32 * size_t(k);
      int32_t ra, dec, hd;
      int16_t mag;
      std::memcpy(&ra, r, 4);
      std::memcpy(&dec, r + 4, 4);
      std::memcpy(&hd, r + 20, 4);
      std::memcpy(&mag, r + 24, 2);
      NumberedStar star;
      star.rightAscension = ra / 1e6 * 15.0;
      star.declination = dec / 1e5;
      star.magnitude = mag / 100.0f;
      star.hd = hd > 0 ? static_cast<uint32_t>(hd) : 0;
      stars.push_back(star);
    }
  }
  return stars;
}

std::vector<NumberedStar> ReadNumberedStars(const std::string& path) {
  return ParseNumberedStarFile(ReadWhole(path));
}

double Separation(double ra1, double dec1, double ra2, double dec2) {
  const double a = std::sin((dec2 - dec1) * kDegree / 2), b = std::sin((ra2 - ra1) * kDegree / 2);
  const double h = a * a + std::cos(dec1 * kDegree) * std::cos(dec2 * kDegree) * b * b;
  return 2.0 * std::asin(std::min(1.0, std::sqrt(h))) / kDegree;
}

HDMatcher::HDMatcher(std::vector<NumberedStar> stars) : m_Stars(std::move(stars)), m_Bands(181) {
  for (size_t i = 0; i < m_Stars.size(); ++i) {
    const int band = std::clamp(static_cast<int>(std::floor(m_Stars[i].declination + 90.0)), 0, 180);
    m_Bands[band].push_back(i);
  }
}

uint32_t HDMatcher::Match(double ra, double dec, float magnitude, double radius,
                          float magnitudeTolerance) const {
  const int centre = static_cast<int>(std::floor(dec + 90.0));
  const int reach = static_cast<int>(std::ceil(radius)) + 1;
  double best = radius;
  uint32_t hd = 0;
  bool found = false;
  for (int band = std::max(0, centre - reach); band <= std::min(180, centre + reach); ++band) {
    for (size_t i : m_Bands[band]) {
      const NumberedStar& s = m_Stars[i];
      if (std::fabs(s.magnitude - magnitude) > magnitudeTolerance) continue;
      const double d = Separation(ra, dec, s.rightAscension, s.declination);
      if (d <= best && (!found || d < best)) {
        best = d;
        hd = s.hd;
        found = true;
      }
    }
  }
  return hd;
}

uint32_t ColourFromColourIndex(float bv) {
  const double b = std::clamp(static_cast<double>(bv), -0.4, 2.0);
  // Temperature of a black body of that index, then its colour.
  const double kelvin = 4600.0 * (1.0 / (0.92 * b + 1.7) + 1.0 / (0.92 * b + 0.62));
  const double t = kelvin / 100.0;
  double r, g, bl;
  if (t <= 66.0) {
    r = 255.0;
    g = 99.4708025861 * std::log(t) - 161.1195681661;
  } else {
    r = 329.698727446 * std::pow(t - 60.0, -0.1332047592);
    g = 288.1221695283 * std::pow(t - 60.0, -0.0755148492);
  }
  if (t >= 66.0) {
    bl = 255.0;
  } else if (t <= 19.0) {
    bl = 0.0;
  } else {
    bl = 138.5177312231 * std::log(t - 10.0) - 305.0447927307;
  }
  r = std::clamp(r, 0.0, 255.0);
  g = std::clamp(g, 0.0, 255.0);
  bl = std::clamp(bl, 0.0, 255.0);
  const double top = std::max({r, g, bl, 1.0});
  auto byte = [top](double c) { return static_cast<uint32_t>(std::lround(c * 255.0 / top)); };
  return byte(r) | byte(g) << 8 | byte(bl) << 16;
}

std::map<std::string, std::string> ReadStarNameTranslations(const std::string& path) {
  const std::string bytes = ReadWhole(path);
  auto u32 = [&bytes](size_t at) {
    if (at + 4 > bytes.size()) throw std::runtime_error("message catalogue cut short");
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  if (bytes.size() < 20 || u32(0) != 0x950412deu) throw std::runtime_error(path + ": not a message catalogue");
  const uint32_t count = u32(8), originals = u32(12), translations = u32(16);
  auto text = [&bytes, &u32](size_t entry) {
    const uint32_t length = u32(entry), offset = u32(entry + 4);
    if (offset > bytes.size() || length > bytes.size() - offset)
      throw std::runtime_error("message catalogue: text beyond the end");
    return bytes.substr(offset, length);
  };
  static const std::string kContext = std::string("star name") + '\x04';
  std::map<std::string, std::string> out;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string key = text(originals + 8 * size_t(i));
    if (key.compare(0, kContext.size(), kContext) != 0) continue;
    std::string value = text(translations + 8 * size_t(i));
    value = value.substr(0, value.find('\0'));  // the first plural form
    if (!value.empty()) out[key.substr(kContext.size())] = value;
  }
  return out;
}

void SkyFramePlace(double rightAscension, double declination, double& latitude, double& longitude) {
  float lat, lon;
  CelestialToGeographic(lat, lon, rightAscension, declination, 0.0);
  latitude = lat;
  longitude = std::fmod(lon, 360.0);
  if (longitude < -180.0) longitude += 360.0;
  if (longitude >= 180.0) longitude -= 360.0;
}

namespace {

// Calls visit(x, y, angle) for every texel of a width x height panorama
// whose centre lies within `reach` (radians) of the place (lat, lon)
// (radians), with the angle between them. Angles on the sphere, so a spot
// is as round at the poles as at the equator.
template <class Visit>
void ForEachTexelNear(double lat, double lon, double reach, int width, int height, Visit visit) {
  const double sl = std::sin(lat), cl = std::cos(lat);
  const double cosReach = std::cos(reach);
  const int y0 = std::max(0, static_cast<int>(((kPi / 2 - lat - reach) / kPi) * height));
  const int y1 = std::min(height - 1, static_cast<int>(((kPi / 2 - lat + reach) / kPi) * height) + 1);
  const int centre = static_cast<int>(std::floor((lon / kDegree + 180.0) / 360.0 * width));
  for (int y = y0; y <= y1; ++y) {
    const double rowLat = (90.0 - (y + 0.5) * 180.0 / height) * kDegree;
    const double rowSin = std::sin(rowLat), rowCos = std::cos(rowLat);
    // Columns within reach of the place on this row (the whole row near a pole).
    const double c = std::min(std::fabs(rowCos), std::fabs(cl));
    const double span = c > std::sin(reach) ? std::asin(std::min(1.0, std::sin(reach) / c)) : kPi;
    const int half = std::min(width / 2, static_cast<int>(span / (2 * kPi) * width) + 2);
    for (int k = -half; k <= half - (2 * half + 1 > width ? 1 : 0); ++k) {
      const int x = ((centre + k) % width + width) % width;
      const double colLon = (-180.0 + (x + 0.5) * 360.0 / width) * kDegree;
      const double d = sl * rowSin + cl * rowCos * std::cos(colLon - lon);
      if (d < cosReach) continue;
      visit(x, y, std::acos(std::min(1.0, d)));
    }
  }
}

// The glow of the stars fainter than `faintestShown` per texel, 0 (the
// emptiest fifth of the sky) to 1 (the band's most crowded clouds): the
// density of those stars per solid angle, smoothed over a few degrees.
std::vector<double> GlowLevels(const std::vector<CatalogueStar>& stars, float faintestShown, int width,
                               int height) {
  // Every faint star spreads a Gaussian of kSigma degrees over the sphere:
  // wide enough that the catalogue's patchy coverage does not show.
  const double kSigma = 2.0;
  const double sigma = kSigma * kDegree;
  std::vector<double> density(size_t(width) * height, 0.0);
  for (const CatalogueStar& star : stars) {
    if (!(star.magnitude > faintestShown)) continue;
    double lat, lon;
    SkyFramePlace(star.rightAscension, star.declination, lat, lon);
    ForEachTexelNear(lat * kDegree, lon * kDegree, 3.0 * sigma, width, height, [&](int x, int y, double a) {
      density[size_t(y) * width + x] += std::exp(-0.5 * a * a / (sigma * sigma));
    });
  }
  std::vector<double> sorted(density);
  std::sort(sorted.begin(), sorted.end());
  // The emptier part of the sky is the floor: only the crowded band glows.
  const double low = sorted[sorted.size() * 45 / 100], high = sorted[sorted.size() * 997 / 1000];
  for (double& d : density) d = std::clamp((d - low) / std::max(high - low, 1e-12), 0.0, 1.0);
  return density;
}

// The brightness above the floor of the glow at level g (0 .. 1), 0 .. 255:
// the band's core reaches a dim grey and its edges fade to the night sky,
// so the background never outshines the stars.
double GlowBrightness(double g) { return 72.0 * std::pow(g, 1.5); }

// A deterministic triangular noise of -1 .. 1 per texel index, the dither
// added before an 8-bit value is rounded.
double Dither(size_t i) {
  auto hash = [](uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
  };
  const uint32_t a = hash(static_cast<uint32_t>(2 * i)), b = hash(static_cast<uint32_t>(2 * i + 1));
  return (a / 4294967296.0) + (b / 4294967296.0) - 1.0;
}

}  // namespace

globetex::Image SplatPanorama(const std::vector<CatalogueStar>& stars, float faintestShown, int width,
                              int height, const uint8_t floor[3]) {
  const std::vector<double> glow = GlowLevels(stars, faintestShown, width, height);
  globetex::Image image(width, height, 3);
  for (size_t i = 0; i < glow.size(); ++i) {
    const double v = GlowBrightness(glow[i]);
    const double tint[3] = {0.92, 0.95, 1.0};
    for (int c = 0; c < 3; ++c)
      image.data[3 * i + c] = static_cast<uint8_t>(std::min(255.0, floor[c] + v * tint[c]));
  }
  return image;
}

globetex::Image StarFieldPanorama(const std::vector<CatalogueStar>& stars, float faintestGlow, float faintestPoint,
                                  int width, int height, uint8_t floor) {
  // The glow is smooth over degrees: it is made at no more than a quarter
  // degree per texel and enlarged.
  const int glowWidth = std::min(width, 1440), glowHeight = std::max(1, glowWidth * height / width);
  const std::vector<double> glow = GlowLevels(stars, faintestGlow, glowWidth, glowHeight);
  std::vector<double> light(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    const double gy = std::clamp((y + 0.5) * glowHeight / height - 0.5, 0.0, glowHeight - 1.0);
    const int y0 = static_cast<int>(gy), y1 = std::min(y0 + 1, glowHeight - 1);
    const double fy = gy - y0;
    for (int x = 0; x < width; ++x) {
      const double gx = (x + 0.5) * glowWidth / width - 0.5 + glowWidth;  // around the seam
      const int x0 = static_cast<int>(gx) % glowWidth, x1 = (x0 + 1) % glowWidth;
      const double fx = gx - std::floor(gx);
      auto at = [&](int cx, int cy) { return glow[size_t(cy) * glowWidth + cx]; };
      const double g = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) + fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
      light[size_t(y) * width + x] = floor + GlowBrightness(g);
    }
  }
  // The stars as sharp spots of a texel or two: brighter and a little wider
  // with the brightness of the star; the brightest texel of each spot has
  // the star's peak whatever the spot's place between texel centres.
  const double texel = 2.0 * kPi / width;
  std::vector<std::pair<size_t, double>> spot;
  for (const CatalogueStar& star : stars) {
    if (!(star.magnitude <= faintestPoint)) continue;
    const double k =
        std::clamp(double(faintestPoint - star.magnitude) / (faintestPoint - kBrightestPointMagnitude), 0.0, 1.0);
    const double sigma = texel * (0.55 + 0.6 * k);
    double lat, lon;
    SkyFramePlace(star.rightAscension, star.declination, lat, lon);
    spot.clear();
    double strongest = 0.0;
    ForEachTexelNear(lat * kDegree, lon * kDegree, 3.0 * sigma, width, height, [&](int x, int y, double a) {
      const double w = std::exp(-0.5 * a * a / (sigma * sigma));
      spot.emplace_back(size_t(y) * width + x, w);
      strongest = std::max(strongest, w);
    });
    if (strongest <= 0.0) continue;
    const double peak = 70.0 + 185.0 * std::pow(k, 0.7);
    for (const auto& [i, w] : spot) light[i] += peak * w / strongest;
  }
  globetex::Image image(width, height, 1);
  for (size_t i = 0; i < light.size(); ++i)
    image.data[i] = static_cast<uint8_t>(std::clamp(std::lround(light[i] + Dither(i)), 0L, 255L));
  return image;
}

globetex::Image MakeStarSprite(int size) {
  globetex::Image image(size, size, 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = (x + 0.5) / size * 2 - 1, dy = (y + 0.5) / size * 2 - 1;
      const double r = std::sqrt(dx * dx + dy * dy);
      // A bright disc that fills most of the quad (the quads are only a few
      // pixels wide) with a soft rim, gone at the edge.
      const double core = std::exp(-std::pow(r / 0.55, 4.0));
      const double halo = 0.35 * std::max(0.0, 1 - r);
      const uint8_t v = static_cast<uint8_t>(std::lround(255.0 * std::min(1.0, core + halo)));
      uint8_t* p = image.at(x, y);
      p[0] = p[1] = p[2] = v;
    }
  }
  return image;
}

globetex::Image MakeFigureStarSprite(int size) {
  globetex::Image image(size, size, 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = (x + 0.5) / size * 2 - 1, dy = (y + 0.5) / size * 2 - 1;
      const double r = std::sqrt(dx * dx + dy * dy);
      const double core = std::exp(-std::pow(r / 0.3, 4.0));
      const double halo = 0.4 * std::exp(-r * r / 0.08);
      // The spikes thin out and fade toward the edge.
      const double fade = std::max(0.0, 1 - r);
      const double spikes = 0.6 * fade * fade * (std::exp(-dx * dx / 0.0006) + std::exp(-dy * dy / 0.0006));
      const double rim = r < 0.95 ? 1.0 : std::max(0.0, (1.0 - r) / 0.05);
      const uint8_t v = static_cast<uint8_t>(std::lround(255.0 * std::min(1.0, (core + halo + spikes) * rim)));
      uint8_t* p = image.at(x, y);
      p[0] = p[1] = p[2] = v;
    }
  }
  return image;
}

}  // namespace starsource
