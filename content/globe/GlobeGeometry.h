// The globe's geometry from world data: polygons read from shapefiles,
// rasterised onto a latitude/longitude grid, land cells given to the
// continents, and meshes built on the sphere from those cells.
//
// Grid conventions: a grid of `cellDeg` degree cells has rows from the north
// pole southward and columns from 180 W eastward; cell (r, c) spans latitudes
// 90 - (r + 1) d .. 90 - r d and longitudes -180 + c d .. -180 + (c + 1) d.
// Grid vertices are the cell corners: (rows + 1) x cols, wrapping in
// longitude.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/globe/GlobeBases.h"

namespace globe {

inline constexpr double kEarthRadius = 18531.689;  // scene units at sea level
inline constexpr double kEarthRadiusKm = 6371.0;

// ---------------------------------------------------------------- polygons

struct LonLat {
  double lon, lat;
};

struct Polygon {
  std::vector<std::vector<LonLat>> rings;  // outer rings and holes alike
  double minLon = 0, maxLon = 0, minLat = 0, maxLat = 0;
  void UpdateBounds();
};

// The polygons (shape types 5, 15 and 25) of an ESRI shapefile, in record
// order; null shapes give empty polygons so indices match the .dbf records.
// Throws std::runtime_error on a file that is not a shapefile or is cut short.
std::vector<Polygon> ReadShapefile(const std::string& path);
std::vector<Polygon> ParseShapefile(const std::string& bytes);

// Even-odd rule over all rings: holes and separate parts count right.
bool PointInPolygon(const Polygon& polygon, double lon, double lat);

// --------------------------------------------------------------- rasters

// Samples of the world at `perDegree` samples a degree; sample (i, j) stands
// for latitude 90 - (i + 0.5) / perDegree, longitude -180 + (j + 0.5) / perDegree.
struct Raster {
  int perDegree = 1;
  int width = 0, height = 0;
  std::vector<uint8_t> values;
  explicit Raster(int samplesPerDegree = 1);
  uint8_t& at(int i, int j) { return values[static_cast<size_t>(i) * width + j]; }
  uint8_t at(int i, int j) const { return values[static_cast<size_t>(i) * width + j]; }
};

// Sets `value` on every sample whose centre lies inside the polygon.
void FillPolygon(const Polygon& polygon, uint8_t value, Raster& raster);

// ----------------------------------------------------------------- grid

struct Grid {
  double cellDeg = 1;
  int rows = 0, cols = 0;
  explicit Grid(double cellDegrees);
  double CellLat(int r) const { return 90.0 - (r + 0.5) * cellDeg; }   // centre
  double CellLon(int c) const { return -180.0 + (c + 0.5) * cellDeg; }  // centre
  double VertexLat(int r) const { return 90.0 - r * cellDeg; }
  double VertexLon(int c) const { return -180.0 + c * cellDeg; }
  int Wrap(int c) const { return ((c % cols) + cols) % cols; }
  size_t Index(int r, int c) const { return static_cast<size_t>(r) * cols + Wrap(c); }
};

// Share of each cell's samples that are non-zero. The raster's samples must
// divide the cells evenly.
std::vector<float> CellFractions(const Grid& grid, const Raster& raster);

// The most frequent non-zero label among each cell's samples that `mask`
// marks (0 when there is none).
std::vector<uint8_t> CellMajority(const Grid& grid, const Raster& labels, const Raster& mask);

// Gives every 0 cell the label of the nearest labelled cell (grid steps,
// eight neighbours, wrapping in longitude). Cells stay 0 only when no cell
// is labelled.
void FillNearest(const Grid& grid, std::vector<uint8_t>& labels);

// ------------------------------------------------------------ continents

enum class Continent : uint8_t { None, Africa, Europe, Asia, NorthAmerica, SouthAmerica, Oceania, Antarctica };

// Continent named as in the Natural Earth country tables ("North America",
// "Seven seas (open ocean)" gives None).
Continent ContinentFromName(const std::string& name);

// The relief entities of the globe.
enum Piece : uint8_t {
  kNoPiece,
  kAfrica,
  kEuropa,
  kAsia,
  kNorthAmerica,
  kSouthAmerica,
  kAustralia,
  kOceania,
  kAntarctica,
  kArctic,
  kCrimea,
  kPieceCount
};
const char* PieceEntity(Piece piece);   // "Continent_Africa", ...
const TextureBase& PieceBase(Piece piece);

// What decides a land cell's piece: its country's continent and name, and
// where it lies.
struct CellOrigin {
  Continent continent = Continent::None;
  std::string country;
  double lat = 0, lon = 0;  // centre, lon in -180..180
};
// With `arcticPiece` false, the high-Arctic lands stay with their continents
// (the outlines of the continents want that).
Piece PieceOf(const CellOrigin& cell, bool arcticPiece = true);

// The multiple of 360 degrees to add to a cell spanning lonWest..lonWest+width
// (lonWest in -180..180) so that it lies in the base's box in longitude, or
// false when no shift does (or the cell is outside its latitudes).
bool ShiftIntoBox(const TextureBase& base, double lonWest, double width, double latSouth, double latNorth,
                  int& shift);

// The piece of a cell after the box test: a cell that the piece's texture
// box cannot hold goes to the whole-world pole pieces (Arctic in the north,
// Antarctica in the south), whose base covers the world.
Piece PieceInBox(Piece piece, const Grid& grid, int r, int c, int& shift);

// ----------------------------------------------------------------- meshes

using Vec3 = std::array<float, 3>;

Vec3 SpherePoint(double latDeg, double lonDeg, double radius);

// A mesh being built from grid cells: vertices shared between cells of the
// same mesh, triangles clockwise seen from outside.
struct CellMesh {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<uint32_t> indices;
};

// Vertex position and normal on the globe by grid vertex.
struct VertexSource {
  std::function<Vec3(int r, int c)> position;  // c may lie outside 0..cols
  std::function<Vec3(int r, int c)> normal;
};

// Appends cell (r, c) shifted by `shift` turns of longitude; `base` gives
// the UVs when not null. Triangles that collapse at a pole are left out.
class CellMeshBuilder {
 public:
  CellMeshBuilder(const Grid& grid, const VertexSource& source, const TextureBase* base);
  void AddCell(int r, int c, int shift);
  CellMesh& mesh() { return m_Mesh; }
  size_t triangles() const { return m_Mesh.indices.size() / 3; }

 private:
  uint32_t Vertex(int r, int cUnwrapped);
  const Grid& m_Grid;
  VertexSource m_Source;
  const TextureBase* m_Base;
  CellMesh m_Mesh;
  std::unordered_map<int64_t, uint32_t> m_Vertices;  // (row, unwrapped column) -> index
};

// Orders a triangle so that it is clockwise seen from `outward`.
void AddFacing(std::vector<uint32_t>& indices, const std::vector<Vec3>& positions, uint32_t a, uint32_t b,
               uint32_t c, const Vec3& outward);

// --------------------------------------------------------------- names

// How the viewer finds a helper entity's database objects: by its whole
// name, else by the name without its last two characters. Returns the name
// that `isLinked` accepted, or "" when neither is.
std::string LinkedSceneName(const std::string& entity, const std::function<bool(const std::string&)>& isLinked);

}  // namespace globe
