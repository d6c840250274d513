// qm_globetex: the globe's textures, one DDS file per texture base of
// content/globe/GlobeBases.h and map.
//
//   qm_globetex geo <out dir> <day tiles dir>
//       "<base>_G.dds": the day map, from the eight tiles world_N1..4.png
//       (90 N to the equator) and world_S1..4.png (the equator to 90 S),
//       columns 1..4 from 180 W eastward. Each 2048-texel tile repeats 16
//       texels of its neighbours on every side (its last 32 columns are the
//       next tile's first 32): the inner 2016 texels cover its 90 degrees.
//   qm_globetex bump <out dir> <relief tiles dir> <land.shp>
//       "<base>_bump.dds": normal maps of the land relief, from a tiled grey
//       elevation map (rows 000000..000007, each of 16 tiles
//       "<row>_<column>.jpg", 180 W and 90 N at the top left), with the
//       land of the shapefile's polygons as their one-bit alpha: the
//       continents' surfaces show only the land texels of their cells.
//   qm_globetex vegetation <out dir> <day tiles dir> <relief tiles dir>
//       "<base>_N.dds": the day map re-graded into vegetation zones, the sea
//       shaded by its depth.
//   qm_globetex political <out dir> <countries.gpkg>
//       "<base>_P.dds": the countries of the GeoPackage's table "countries"
//       in pale colours that differ between neighbours, on a blue sea.
//   qm_globetex land-share <out.dds> <land.shp> <width>
//       The share of land of every texel of the whole world (width x width
//       / 2, laid like "Ocean_Poles"), as 8-bit grey in an uncompressed DDS
//       file: where the ocean's water may show its waves and highlights.
//   qm_globetex night <out dir> <night image>
//       "Continents_GL.dds" and "Continents_NL.dds" (the same image): the
//       city lights of the whole globe, from a night image of the Earth in
//       plate carrée.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <functional>
#include <string>
#include <vector>

#include "content/scenetool/CodecRoot.h"
#include "content/globetex/Dds.h"
#include "content/globetex/GlobeImage.h"
#include "content/globetex/ImageFiles.h"
#include "content/globetex/LandMask.h"
#include "content/globetex/NightLights.h"
#include "content/globetex/NormalMap.h"
#include "content/globetex/Political.h"
#include "content/globetex/Vegetation.h"

namespace {

using globetex::Image;

int Usage() {
  std::fprintf(stderr,
               "usage: qm_globetex geo <out dir> <day tiles dir>\n"
               "       qm_globetex bump <out dir> <relief tiles dir> <land.shp>\n"
               "       qm_globetex vegetation <out dir> <day tiles dir> <relief tiles dir>\n"
               "       qm_globetex political <out dir> <countries.gpkg>\n"
               "       qm_globetex land-share <out.dds> <land.shp> <width>\n"
               "       qm_globetex night <out dir> <night image>\n");
  return 2;
}

// The day tiles' border: texels on each side that repeat the neighbour's.
constexpr int kDayTileOverlap = 16;

Image DayMap(const std::string& dir) {
  std::vector<std::vector<Image>> tiles(2);
  for (int row = 0; row < 2; ++row)
    for (int column = 1; column <= 4; ++column)
      tiles[row].push_back(
          globetex::LoadImageFile(dir + "/world_" + (row == 0 ? "N" : "S") + std::to_string(column) + ".png", 3));
  return globetex::Mosaic(tiles, kDayTileOverlap);
}

Image ReliefMap(const std::string& dir) {
  std::vector<std::vector<Image>> tiles(8);
  char name[64];
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 16; ++column) {
      std::snprintf(name, sizeof name, "/%06d/%06d_%06d.jpg", row, row, column);
      tiles[row].push_back(globetex::LoadImageFile(dir + name, 1));
    }
  }
  return globetex::Mosaic(tiles);
}

// Colours of the countries, neighbours (in a raster of the whole world at
// twice the day map's density) apart.
std::vector<int> CountryColours(const std::vector<globetex::Country>& countries) {
  constexpr globe::TextureBase world{"World", -180.0, 180.0, -90.0, 90.0};
  const int w = 8192, h = 4096;
  const std::vector<int> colours = globetex::ColourCountries(
      static_cast<int>(countries.size()),
      globetex::CountryNeighbours(globetex::RasteriseCountries(countries, world, w, h), w, h));
  if (*std::max_element(colours.begin(), colours.end()) >= globetex::kPoliticalColours)
    throw std::runtime_error("the countries need more colours than the political map has");
  return colours;
}

// Writes "<base><suffix>.dds" for every base, its image made by `make`.
int WriteBases(const std::string& outDir, const std::string& suffix,
               const std::function<Image(const globe::TextureBase&, int, int)>& make) {
  for (const globe::TextureBase& base : globe::kTextureBases) {
    int w, h;
    globetex::BaseImageSize(base, w, h);
    const std::string path = outDir + "/" + base.name + suffix + ".dds";
    if (!globetex::WriteBytes(path, globetex::MakeDxt1Dds(make(base, w, h)))) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

// The night lights: the compression noise on the dark ground (up to about
// this level) turns black; the dimmest towns lie above it.
constexpr int kNightBlackLevel = 8;
constexpr int kNightWidth = 2048, kNightHeight = 1024;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    scenetool::CodecRoot codecs("qm_globetex.log", QM_OGRE_PLUGIN_DIR);
    if (command == "geo" && args.size() == 2) {
      Image day = DayMap(args[1]);
      globetex::BrightenDayMap(day);
      return WriteBases(args[0], "_G", [&](const globe::TextureBase& base, int w, int h) {
        return globetex::CropToBase(day, base, w, h);
      });
    }
    if (command == "bump" && args.size() == 3) {
      const Image relief = ReliefMap(args[1]);
      const std::vector<globe::Polygon> land = globe::ReadShapefile(args[2]);
      return WriteBases(args[0], "_bump", [&](const globe::TextureBase& base, int w, int h) {
        return globetex::WithLandAlpha(globetex::NormalMapFromRelief(globetex::CropToBase(relief, base, w, h), base),
                                       globetex::LandCoverage(land, base, w, h));
      });
    }
    if (command == "vegetation" && args.size() == 3) {
      const Image day = DayMap(args[1]);
      const Image relief = ReliefMap(args[2]);
      return WriteBases(args[0], "_N", [&](const globe::TextureBase& base, int w, int h) {
        return globetex::Vegetation(globetex::CropToBase(day, base, w, h), globetex::CropToBase(relief, base, w, h),
                                    base);
      });
    }
    if (command == "political" && args.size() == 2) {
      const std::vector<globetex::Country> countries = globetex::ReadCountries(args[1]);
      const std::vector<int> colours = CountryColours(countries);
      return WriteBases(args[0], "_P", [&](const globe::TextureBase& base, int w, int h) {
        return globetex::PaintPolitical(globetex::RasteriseCountries(countries, base, w, h), w, h, colours);
      });
    }
    if (command == "land-share" && args.size() == 3) {
      const int width = std::stoi(args[2]);
      if (width < 4 || width > 8192 || width % 2) throw std::runtime_error("bad width " + args[2]);
      constexpr globe::TextureBase kWorld{"World", -180.0, 180.0, -90.0, 90.0};
      const std::vector<float> share = globetex::LandCoverage(globe::ReadShapefile(args[1]), kWorld, width, width / 2);
      Image grey(width, width / 2, 1);
      for (size_t t = 0; t < share.size(); ++t) grey.data[t] = static_cast<uint8_t>(std::lround(share[t] * 255.0f));
      if (!globetex::WriteBytes(args[0], globetex::MakeUncompressedDds(grey))) {
        std::fprintf(stderr, "cannot write %s\n", args[0].c_str());
        return 1;
      }
      return 0;
    }
    if (command == "night" && args.size() == 2) {
      const std::string dds = globetex::MakeDxt1Dds(globetex::NightLightsMap(
          globetex::LoadImageFile(args[1], 3), kNightWidth, kNightHeight, kNightBlackLevel));
      for (const char* name : {"Continents_GL.dds", "Continents_NL.dds"}) {
        const std::string path = args[0] + "/" + name;
        if (!globetex::WriteBytes(path, dds)) {
          std::fprintf(stderr, "cannot write %s\n", path.c_str());
          return 1;
        }
      }
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qm_globetex: %s\n", e.what());
    return 1;
  }
  return Usage();
}
