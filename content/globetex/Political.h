// The political map: country polygons read from a GeoPackage, rasterised
// into a base's box, coloured by a greedy colouring of the countries'
// adjacency so that neighbours never share a colour.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/globetex/GlobeImage.h"

namespace globetex {

struct LonLat {
  double lon, lat;
};

// One country: its name and every ring of every polygon (outer rings and
// holes alike; the fill is even-odd), in degrees.
struct Country {
  std::string name;
  std::vector<std::vector<LonLat>> rings;
  double minLon = 0, maxLon = 0, minLat = 0, maxLat = 0;  // bounds of the rings
};

// Appends the rings of a GeoPackage geometry blob ("GP" header, optional
// envelope, then a WKB Polygon or MultiPolygon, 2D or with Z/M values,
// either byte order). False, with nothing appended, when the blob is not
// such a geometry or is cut short.
bool ReadGeoPackagePolygons(const uint8_t* blob, size_t size, std::vector<std::vector<LonLat>>& rings);

// The countries of a GeoPackage's table (its geometry column "geom", names
// from "NAME"), opened read-only. Rows without a readable geometry are
// left out. Throws std::runtime_error when the file or table cannot be read.
std::vector<Country> ReadCountries(const std::string& path, const std::string& table = "countries");

// Recomputes a country's bounds from its rings.
void UpdateBounds(Country& country);

// Country numbers of the texels of a base's image: 0 for the sea, i + 1
// for countries[i] (texel centres inside the country's rings). Countries
// are also taken a turn east and west, for boxes past the antimeridian.
std::vector<uint16_t> RasteriseCountries(const std::vector<Country>& countries, const globe::TextureBase& base,
                                         int width, int height);

// Pairs of neighbouring countries (numbers as above, first < second): two
// countries are neighbours when texels of theirs touch side by side in a
// raster of the whole world (width x height, wrapping around in longitude).
std::vector<std::pair<int, int>> CountryNeighbours(const std::vector<uint16_t>& worldRaster, int width, int height);

// A colour index for each of `count` countries (numbers 1..count; index 0
// of the result is unused) such that neighbours differ: greedy, taking the
// countries in smallest-last order, each the lowest index its coloured
// neighbours do not use. On a planar map that needs at most six.
std::vector<int> ColourCountries(int count, const std::vector<std::pair<int, int>>& neighbours);

// Pale land colours and the sea's colour of the political map.
constexpr int kPoliticalColours = 7;
extern const uint8_t kLandColours[kPoliticalColours][3];
extern const uint8_t kSeaColour[3];

// The political map of a base: each country in its colour, texels next to
// another country or to the sea darkened as borders and coasts.
Image PaintPolitical(const std::vector<uint16_t>& raster, int width, int height, const std::vector<int>& colours);

}  // namespace globetex
