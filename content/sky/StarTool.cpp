// The star converter: the sky's data made from open star catalogues.
//
//   qm_startool catalogue <out stars.bin> <out star objects> <limit> <text catalogue>
//       <bright-star catalogue> <numbered star file>... -- <message catalogue de> <fr> <ru>
//       "stars.bin": every star of the text catalogue up to magnitude <limit>
//       that has an HD number, brightest first; its HD number from the
//       bright-star catalogue, else from the numbered star files (a star
//       whose number is already taken by a brighter one is left out). The
//       star objects: one line per record in the objects table format of
//       the database builder, labelled with the star's name in four
//       languages ("HD <n>" for a star without a name, which is marked to
//       have no caption).
//       With "--figures <constellation lines> <figure file> <names file>
//       <cross-identifications> <boundaries> <out constellations.bin>" after
//       the message catalogues, also the constellation file: the first
//       figure set from the constellation lines' western section (HD
//       numbers), the second from the sky culture's figure file (HIP numbers
//       turned to HD), the boundaries of the 89 areas; each figure star that
//       the catalogue lacks (fainter than the limit) is added, with its
//       place from the numbered catalogues, and the records are sorted by
//       magnitude again.
//   qm_startool panorama <out.dds> <width> <limit> <text catalogue> <r> <g> <b>
//       The sky panorama (the Milky Way's glow) from the stars fainter than
//       <limit>, in the sky frame, as DXT1 with mipmaps; the emptiest sky
//       has the colour (r, g, b) (0 .. 255), the scene's background colour.
//   qm_startool starfield <out.dds> <width> <glow limit> <point limit> <text catalogue> <r> <g> <b>
//       The panorama of the low-quality background, which has no star mesh
//       in front of it: the glow of the stars fainter than <glow limit> and
//       every star to <point limit> as a sharp point at its place, over the
//       grey of (r, g, b); one uncompressed, dithered grey channel, so that
//       the dark sky shows neither blocks nor bands.
//   qm_startool scenes <out space.SSS> <out space_low.SSS> <texture> <low texture>
//       The space background: "Space01", "Space02" and "Space03", three
//       thirds of a unit sphere around their node with the panorama mapped
//       in the sky frame; "Space_low01", the whole sphere with the small
//       panorama.
//   qm_startool sprite <out.dds> <size>
//       The star sprite.
//   qm_startool artwork <stars.bin> <constellations.bin> <size> <texture list> <out constellations.SSS>
//       The constellation artwork, drawn here: for every constellation a
//       quad entity "CON_<name>" of four corners and six indices in the
//       plane frame the sky lays it in (over the box of its figure stars),
//       whose material names a small texture of soft glowing strokes along
//       its second figure set (the first where the second is empty). Each
//       texture is a DXT1 file of its own beside the scene, so that the
//       program can load it again at another size; the scene embeds none.
//       The texture list names exactly the files written (one a line, "#"
//       starts a comment): the build packs these, so drawing any other set
//       is an error.
//   qm_startool figure-sprite <out.dds> <size>
//       The sprite of the constellations' figure stars, with a halo and
//       four spikes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "content/globetex/Dds.h"
#include "content/scenetool/SceneWriter.h"
#include "content/sky/ConstellationSources.h"
#include "content/sky/StarSources.h"
#include "sky/ArtworkPlacement.h"
#include "sky/ConstellationFile.h"
#include "sky/StarCatalogue.h"

namespace {

using namespace starsource;

// The constellation file from the figure and boundary sources of `files`
// (constellation lines, figure file, names file, cross-identifications,
// boundaries, output). Figure stars that `records` lacks are added, with
// their object lines (one per record), and the records are sorted by
// magnitude again. Returns the number of stars added.
size_t Constellations(const std::vector<std::string>& files, const std::vector<NumberedStar>& bright,
                      const std::vector<NumberedStar>& numbered, const std::vector<CatalogueStar>& text,
                      std::vector<starcat::StarRecord>& records, std::set<uint32_t>& taken,
                      std::vector<std::string>& objects) {
  // Where each HD number stands, from the numbered catalogues (the bright
  // stars first: their magnitudes are visual).
  std::map<uint32_t, NumberedStar> byHD;
  for (const auto* list : {&bright, &numbered})
    for (const NumberedStar& star : *list)
      if (star.hd) byHD.emplace(star.hd, star);
  std::map<uint32_t, double> rightAscension;
  for (const auto& [hd, star] : byHD) rightAscension[hd] = star.rightAscension;

  const FigureSet first = ReadFigureLines(ReadWhole(files[0]), "Western");
  std::map<uint32_t, uint32_t> hrToHD;
  for (const NumberedStar& star : bright)
    if (star.hr && star.hd) hrToHD.emplace(star.hr, star.hd);
  const FigureSet second = ReadFigureSegments(ReadWhole(files[1]), ReadWhole(files[2]),
                                              ReadHipToHD(ReadWhole(files[3]), hrToHD), rightAscension);
  const auto boundaries = ReadBoundaries(ReadWhole(files[4]));
  if (boundaries.size() != 89) throw std::runtime_error("expected 89 constellation areas");

  std::map<uint32_t, uint32_t> indexOf;
  for (size_t k = 0; k < records.size(); ++k) indexOf.emplace(records[k].hd, static_cast<uint32_t>(k));
  const size_t before = records.size();
  size_t lost = 0;
  // The index of a figure star, added to the catalogue when missing; -1
  // when no catalogue knows the number.
  auto index = [&](uint32_t hd) -> int64_t {
    const auto known = indexOf.find(hd);
    if (known != indexOf.end()) return known->second;
    const auto found = byHD.find(hd);
    if (found == byHD.end() || taken.count(hd)) return -1;
    const NumberedStar& place = found->second;
    starcat::StarRecord record;
    record.hd = hd;
    record.rightAscension = static_cast<float>(place.rightAscension);
    record.declination = static_cast<float>(place.declination);
    record.magnitude = place.magnitude;
    record.colour = kWhite;
    // The text catalogue's V and colour for the same star, when it has it.
    double best = 0.01;
    for (const CatalogueStar& star : text) {
      if (std::fabs(star.declination - place.declination) > best) continue;
      const double d = Separation(star.rightAscension, star.declination, place.rightAscension, place.declination);
      if (d <= best && std::fabs(star.magnitude - place.magnitude) <= 1.0f) {
        best = d;
        record.magnitude = star.magnitude;
        record.colour = star.hasColourIndex ? ColourFromColourIndex(star.colourIndex) : kWhite;
      }
    }
    records.push_back(record);
    taken.insert(hd);
    const uint32_t k = static_cast<uint32_t>(records.size() - 1);
    indexOf.emplace(hd, k);
    char line[160];
    const double longitude = place.rightAscension > 180.0 ? place.rightAscension - 360.0 : place.rightAscension;
    const std::string label = "HD " + std::to_string(hd), scene = starcat::SceneObjectName(hd);
    std::snprintf(line, sizeof(line), "STAR|%.5f|%.5f|%.6g|0", place.declination, longitude,
                  std::pow(10.0, -0.4 * record.magnitude));
    objects.push_back(std::string(line) + '|' + label + '|' + label + '|' + label + '|' + label + '|' + scene + '|' +
                      scene + "|1");
    return k;
  };
  // A polyline over catalogue indices; a star that no catalogue knows
  // breaks it in two.
  auto convert = [&](const std::vector<std::vector<uint32_t>>& lines) {
    std::vector<confile::Polyline> out;
    for (const auto& line : lines) {
      confile::Polyline current;
      for (uint32_t hd : line) {
        const int64_t k = index(hd);
        if (k < 0) {
          ++lost;
          std::cout << "constellations.bin: no place for HD " << hd << "\n";
          if (!current.empty()) out.push_back(std::move(current));
          current.clear();
          continue;
        }
        current.push_back(static_cast<uint32_t>(k));
      }
      if (!current.empty()) out.push_back(std::move(current));
    }
    return out;
  };

  std::vector<confile::Constellation> constellations;
  size_t segments[2] = {0, 0};
  for (const auto& [name, corners] : boundaries) {
    confile::Constellation c;
    c.name = name;
    c.boundary = corners;
    const FigureSet* sets[2] = {&first, &second};
    for (int s = 0; s < 2; ++s) {
      const auto found = sets[s]->find(name);
      if (found == sets[s]->end()) {
        std::cout << "constellations.bin: " << name << " has no figure in set " << (s + 1) << "\n";
        continue;
      }
      c.figures[s] = convert(found->second);
      for (const auto& line : c.figures[s]) segments[s] += line.size() - 1;
    }
    constellations.push_back(std::move(c));
  }
  for (int s = 0; s < 2; ++s)
    for (const auto& [name, lines] : *(s == 0 ? &first : &second))
      if (std::none_of(boundaries.begin(), boundaries.end(), [&](const auto& b) { return b.first == name; }))
        throw std::runtime_error("figure of an unknown constellation \"" + name + "\" in set " + std::to_string(s + 1));
  std::sort(constellations.begin(), constellations.end(),
            [](const confile::Constellation& a, const confile::Constellation& b) { return a.name < b.name; });
  // The added stars take their places by magnitude; the figures follow.
  std::vector<uint32_t> order(records.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<uint32_t>(k);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return records[a].magnitude < records[b].magnitude; });
  std::vector<uint32_t> newIndex(records.size());
  std::vector<starcat::StarRecord> sortedRecords;
  std::vector<std::string> sortedObjects;
  for (size_t k = 0; k < order.size(); ++k) {
    newIndex[order[k]] = static_cast<uint32_t>(k);
    sortedRecords.push_back(records[order[k]]);
    sortedObjects.push_back(objects[order[k]]);
  }
  records.swap(sortedRecords);
  objects.swap(sortedObjects);
  for (auto& c : constellations)
    for (auto& set : c.figures)
      for (auto& line : set)
        for (uint32_t& index : line) index = newIndex[index];
  if (!globetex::WriteBytes(files[5], confile::Write(constellations)))
    throw std::runtime_error("cannot write " + files[5]);
  std::cout << "constellations.bin: " << constellations.size() << " constellations, " << segments[0] << " + "
            << segments[1] << " figure segments, " << lost << " figure stars without a place left out\n";
  return records.size() - before;
}

int Catalogue(const std::vector<std::string>& args) {
  if (args.size() < 9) throw std::runtime_error("catalogue: too few arguments");
  const std::string outBin = args[0], outObjects = args[1];
  const float limit = std::stof(args[2]);
  std::vector<CatalogueStar> stars = ReadCatalogue(args[3]);
  std::stable_sort(stars.begin(), stars.end(),
                   [](const CatalogueStar& a, const CatalogueStar& b) { return a.magnitude < b.magnitude; });
  const HDMatcher bright(ReadBrightStars(args[4]));
  std::vector<NumberedStar> numbered;
  size_t i = 5;
  for (; i < args.size() && args[i] != "--"; ++i) {
    const auto more = ReadNumberedStars(args[i]);
    numbered.insert(numbered.end(), more.begin(), more.end());
  }
  const bool figures = i + 4 < args.size() && args[i + 4] == "--figures";
  if (figures ? i + 11 != args.size() : i + 4 != args.size())
    throw std::runtime_error("catalogue: three message catalogues after --, then optionally --figures and six files");
  const std::vector<NumberedStar> brightStars = ReadBrightStars(args[4]);
  const std::vector<NumberedStar> numberedStars = numbered;
  const HDMatcher other(std::move(numbered));
  std::map<std::string, std::string> translations[3];
  for (int l = 0; l < 3; ++l) translations[l] = ReadStarNameTranslations(args[i + 1 + l]);

  std::vector<starcat::StarRecord> records;
  std::set<uint32_t> taken;
  std::vector<std::string> objectLines;
  size_t dropped = 0, named = 0;
  for (const CatalogueStar& star : stars) {
    if (!(star.magnitude <= limit)) continue;
    uint32_t hd = bright.Match(star.rightAscension, star.declination, star.magnitude, 0.02, 0.6f);
    if (hd == 0 || taken.count(hd))
      hd = other.Match(star.rightAscension, star.declination, star.magnitude, 0.01, 1.0f);
    if (hd == 0 || taken.count(hd)) {
      ++dropped;
      continue;
    }
    taken.insert(hd);
    starcat::StarRecord record;
    record.hd = hd;
    record.rightAscension = static_cast<float>(star.rightAscension);
    record.declination = static_cast<float>(star.declination);
    record.magnitude = star.magnitude;
    record.colour = star.hasColourIndex ? ColourFromColourIndex(star.colourIndex) : kWhite;
    records.push_back(record);

    std::string names[4];
    if (!star.name.empty()) {
      ++named;
      names[0] = star.name;
      for (int l = 0; l < 3; ++l) {
        const auto found = translations[l].find(star.name);
        names[1 + l] = found != translations[l].end() ? found->second : star.name;
      }
    } else {
      for (auto& n : names) n = "HD " + std::to_string(hd);
    }
    char place[96];
    // The database keeps longitudes within -180 .. 180.
    const double longitude = star.rightAscension > 180.0 ? star.rightAscension - 360.0 : star.rightAscension;
    std::snprintf(place, sizeof(place), "STAR|%.5f|%.5f|%.6g|0", star.declination, longitude,
                  std::pow(10.0, -0.4 * star.magnitude));
    const std::string scene = starcat::SceneObjectName(hd);
    objectLines.push_back(std::string(place) + '|' + names[0] + '|' + names[1] + '|' + names[2] + '|' + names[3] +
                          '|' + scene + '|' + scene + (star.name.empty() ? "|1" : "|0"));
  }
  size_t added = 0;
  if (figures) {
    std::vector<CatalogueStar> all = ReadCatalogue(args[3]);
    added = Constellations(std::vector<std::string>(args.begin() + i + 5, args.end()), brightStars, numberedStars,
                           all, records, taken, objectLines);
  }
  std::ofstream objects(outObjects);
  objects << "# Stars of stars.bin, one per record, written by the star converter.\n";
  for (const std::string& line : objectLines) objects << line << '\n';
  if (!globetex::WriteBytes(outBin, starcat::MakeCatalogue(records)) || !objects)
    throw std::runtime_error("cannot write the star catalogue");
  std::cout << "stars.bin: " << records.size() << " stars to magnitude " << limit << " (" << named
            << " named, " << dropped << " without an HD number left out, " << added
            << " fainter figure stars added)\n";
  return 0;
}

int Panorama(const std::vector<std::string>& args) {
  if (args.size() != 7) throw std::runtime_error("panorama: <out.dds> <width> <limit> <catalogue> <r> <g> <b>");
  const int width = std::stoi(args[1]);
  const uint8_t floor[3] = {static_cast<uint8_t>(std::stoi(args[4])), static_cast<uint8_t>(std::stoi(args[5])),
                            static_cast<uint8_t>(std::stoi(args[6]))};
  const globetex::Image image = SplatPanorama(ReadCatalogue(args[3]), std::stof(args[2]), width, width / 2, floor);
  if (!globetex::WriteBytes(args[0], globetex::MakeDxt1Dds(image)))
    throw std::runtime_error("cannot write " + args[0]);
  return 0;
}

int StarField(const std::vector<std::string>& args) {
  if (args.size() != 8)
    throw std::runtime_error("starfield: <out.dds> <width> <glow limit> <point limit> <catalogue> <r> <g> <b>");
  const int width = std::stoi(args[1]);
  if (width < 4 || width % 2) throw std::runtime_error("starfield: the width must be even");
  // The grey of the background colour as the eye weighs it.
  const double grey = 0.2126 * std::stoi(args[5]) + 0.7152 * std::stoi(args[6]) + 0.0722 * std::stoi(args[7]);
  const globetex::Image image =
      StarFieldPanorama(ReadCatalogue(args[4]), std::stof(args[2]), std::stof(args[3]), width, width / 2,
                        static_cast<uint8_t>(std::clamp(std::lround(grey), 0L, 255L)));
  if (!globetex::WriteBytes(args[0], globetex::MakeUncompressedDds(image)))
    throw std::runtime_error("cannot write " + args[0]);
  return 0;
}

// The part of a unit sphere between two sky-frame longitudes, with the
// panorama mapped by sky-frame longitude and latitude. Seen from inside.
scenetool::MeshPart SphereSector(double lon0, double lon1, unsigned segments, unsigned rings,
                                 const std::string& material) {
  scenetool::MeshPart part;
  part.material = material;
  part.texCoords.resize(1);
  for (unsigned r = 0; r <= rings; ++r) {
    const double lat = 90.0 - 180.0 * r / rings;
    for (unsigned s = 0; s <= segments; ++s) {
      const double lon = lon0 + (lon1 - lon0) * s / segments;
      Ogre::Vector3 p;
      LatLongToSpherePoint(p, static_cast<float>(lat), 1.0f, static_cast<float>(lon));
      part.positions.push_back({p.x, p.y, p.z});
      part.normals.push_back({-p.x, -p.y, -p.z});
      part.texCoords[0].push_back(
          {static_cast<float>((lon + 180.0) / 360.0), static_cast<float>((90.0 - lat) / 180.0)});
    }
  }
  const uint32_t row = segments + 1;
  for (unsigned r = 0; r < rings; ++r) {
    for (unsigned s = 0; s < segments; ++s) {
      const uint32_t a = r * row + s, b = a + 1, c = a + row, d = c + 1;
      part.indices.insert(part.indices.end(), {a, b, d, a, d, c});
    }
  }
  return part;
}

int Scenes(const std::vector<std::string>& args) {
  if (args.size() != 4) throw std::runtime_error("scenes: <space.SSS> <space_low.SSS> <texture> <low texture>");
  {
    ScenePack::Scene scene;
    *scene.add_materials() = scenetool::MakeMaterial("Space_Sky", {{"Diffuse", {args[2]}}}, true);
    for (int k = 0; k < 3; ++k) {
      const std::string name = "Space0" + std::to_string(k + 1);
      const double lon0 = -180.0 + 120.0 * k;
      *scene.add_geom_objects() = scenetool::MakeObject(
          scenetool::MakeProperties(name, "Scene Root", {{0, scenetool::Transform()}}),
          {{0, {SphereSector(lon0, lon0 + 120.0, 24, 36, "Space_Sky")}}});
    }
    if (!scenetool::WriteScene(scene, args[0])) throw std::runtime_error("cannot write " + args[0]);
  }
  {
    ScenePack::Scene scene;
    *scene.add_materials() = scenetool::MakeMaterial("Space_Low", {{"Diffuse", {args[3]}}}, true);
    *scene.add_geom_objects() = scenetool::MakeObject(
        scenetool::MakeProperties("Space_low01", "Scene Root", {{0, scenetool::Transform()}}),
        {{0, {SphereSector(-180.0, 180.0, 144, 72, "Space_Low")}}});
    if (!scenetool::WriteScene(scene, args[1])) throw std::runtime_error("cannot write " + args[1]);
  }
  return 0;
}

int Sprite(const std::vector<std::string>& args, bool figure) {
  if (args.size() != 2) throw std::runtime_error("sprite: <out.dds> <size>");
  const int size = std::stoi(args[1]);
  const globetex::Image image = figure ? MakeFigureStarSprite(size) : MakeStarSprite(size);
  if (!globetex::WriteBytes(args[0], globetex::MakeDxt1Dds(image))) throw std::runtime_error("cannot write " + args[0]);
  return 0;
}

// Soft strokes along the figure's segments and a glow around its stars, in
// texture pixels; the colour is a pale blue, brightest on the strokes.
globetex::Image DrawFigureArt(int size, const std::vector<std::pair<Ogre::Vector2, Ogre::Vector2>>& segments) {
  globetex::Image image(size, size, 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const Ogre::Vector2 p(x + 0.5f, y + 0.5f);
      float nearest = 1e9f;
      for (const auto& [a, b] : segments) {
        const Ogre::Vector2 ab = b - a;
        const float t = ab.squaredLength() > 0 ? std::clamp((p - a).dotProduct(ab) / ab.squaredLength(), 0.0f, 1.0f) : 0;
        nearest = std::min(nearest, (a + ab * t - p).length());
      }
      const float unit = size / 128.0f;
      const float stroke = std::exp(-std::pow(nearest / (1.6f * unit), 2.0f));
      const float glow = 0.35f * std::exp(-std::pow(nearest / (9.0f * unit), 2.0f));
      const float v = std::min(1.0f, stroke + glow);
      const float colour[3] = {0.55f, 0.7f, 1.0f};
      for (int c = 0; c < 3; ++c) image.at(x, y)[c] = static_cast<uint8_t>(std::lround(255.0f * v * colour[c]));
    }
  }
  return image;
}

// The file names of a texture list: one a line, without blank lines and
// lines that start with "#".
std::set<std::string> ReadTextureList(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') names.insert(line);
  }
  return names;
}

int Artwork(const std::vector<std::string>& args) {
  if (args.size() != 5)
    throw std::runtime_error("artwork: <stars.bin> <constellations.bin> <size> <texture list> <out .SSS>");
  const std::set<std::string> listed = ReadTextureList(args[3]);
  const std::string folder = std::filesystem::path(args[4]).parent_path().string();
  std::string stars, file;
  if (!scenetool::ReadFile(args[0], stars) || !scenetool::ReadFile(args[1], file))
    throw std::runtime_error("artwork: cannot read the star or constellation file");
  const int size = std::stoi(args[2]);
  if (size < 8 || size > 1024 || (size & (size - 1))) throw std::runtime_error("artwork: the size must be a power of 2");
  const size_t starCount = starcat::RecordCount(stars.size());
  std::vector<confile::Constellation> records;
  std::string error;
  if (!confile::Read(reinterpret_cast<const uint8_t*>(file.data()), file.size(), starCount, records, error))
    throw std::runtime_error("artwork: " + error);
  auto place = [&](uint32_t index) {
    const auto* record = reinterpret_cast<const uint8_t*>(stars.data()) + starcat::kRecordSize * index;
    return std::make_pair(starcat::ReadRightAscension(record), starcat::ReadDeclination(record));
  };
  // The textures are checked against the list before any file is written.
  std::vector<std::pair<std::string, globetex::Image>> textures;
  ScenePack::Scene scene;
  std::set<std::string> done;
  for (const confile::Constellation& record : records) {
    const std::string key = "CON_" + record.name;
    if (!done.insert(key).second) continue;
    std::vector<std::pair<float, float>> figureStars;
    for (const auto& set : record.figures)
      for (const auto& line : set)
        for (uint32_t index : line) figureStars.push_back(place(index));
    artwork::Frame frame;
    if (!artwork::PlaceOverStars(figureStars, frame)) continue;
    Ogre::Vector3 right, up;
    artwork::Axes(frame.centre, right, up);
    const Ogre::Vector3 normal = frame.centre.normalisedCopy();
    // A star's place in the quad's plane, in units of the frame's size.
    auto planar = [&](uint32_t index) {
      const auto [ra, dec] = place(index);
      const Ogre::Vector3 u = artwork::SkyPoint(ra, dec).normalisedCopy();
      const float along = u.dotProduct(normal);
      const Ogre::Vector3 q = along > 1e-3f ? u * (frame.centre.dotProduct(normal) / along) : frame.centre;
      return Ogre::Vector2((q - frame.centre).dotProduct(right) / frame.size,
                           (q - frame.centre).dotProduct(up) / frame.size);
    };
    const auto& figure = record.figures[1].empty() ? record.figures[0] : record.figures[1];
    std::vector<std::pair<Ogre::Vector2, Ogre::Vector2>> segments;
    Ogre::Vector2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    for (const auto& line : figure) {
      for (size_t k = 0; k < line.size(); ++k) {
        const Ogre::Vector2 p = planar(line[k]);
        lo.makeFloor(p);
        hi.makeCeil(p);
        segments.emplace_back(p, k + 1 < line.size() ? planar(line[k + 1]) : p);
      }
    }
    if (segments.empty()) continue;
    // A margin around the figure for the glow; never a quad of no area.
    const float margin = std::max({(hi - lo).x, (hi - lo).y, 16.0f}) * 0.15f;
    lo -= Ogre::Vector2(margin, margin);
    hi += Ogre::Vector2(margin, margin);
    for (auto& [a, b] : segments) {
      a = Ogre::Vector2((a.x - lo.x) / (hi.x - lo.x) * size, (hi.y - a.y) / (hi.y - lo.y) * size);
      b = Ogre::Vector2((b.x - lo.x) / (hi.x - lo.x) * size, (hi.y - b.y) / (hi.y - lo.y) * size);
    }
    std::string name = record.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::string texture = "ConArt_" + name + ".dds";
    textures.emplace_back(texture, DrawFigureArt(size, segments));
    *scene.add_materials() = scenetool::MakeMaterial("ConArt_" + name, {{"Diffuse", {texture}}}, true);
    scenetool::MeshPart part;
    part.material = "ConArt_" + name;
    part.positions = {{lo.x, lo.y, 0}, {hi.x, lo.y, 0}, {hi.x, hi.y, 0}, {lo.x, hi.y, 0}};
    part.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    part.texCoords = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    part.indices = {0, 1, 2, 2, 3, 0};
    *scene.add_geom_objects() =
        scenetool::MakeObject(scenetool::MakeProperties(key, "Scene Root", {{0, scenetool::Transform()}}), {{0, {part}}});
  }
  std::set<std::string> drawn;
  for (const auto& texture : textures) drawn.insert(texture.first);
  if (drawn != listed) {
    std::string message = "artwork: the drawn textures differ from " + args[3] + ":";
    for (const std::string& name : drawn)
      if (!listed.count(name)) message += " +" + name;
    for (const std::string& name : listed)
      if (!drawn.count(name)) message += " -" + name;
    throw std::runtime_error(message);
  }
  for (const auto& [name, image] : textures) {
    const std::string path = (std::filesystem::path(folder) / name).string();
    if (!globetex::WriteBytes(path, globetex::MakeDxt1Dds(image))) throw std::runtime_error("cannot write " + path);
  }
  if (!scenetool::WriteScene(scene, args[4])) throw std::runtime_error("cannot write " + args[4]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 2) throw std::runtime_error("usage: qm_startool catalogue|panorama|starfield|scenes|sprite|artwork ...");
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "catalogue") return Catalogue(args);
    if (command == "panorama") return Panorama(args);
    if (command == "starfield") return StarField(args);
    if (command == "scenes") return Scenes(args);
    if (command == "sprite") return Sprite(args, false);
    if (command == "figure-sprite") return Sprite(args, true);
    if (command == "artwork") return Artwork(args);
    throw std::runtime_error("unknown command " + command);
  } catch (const std::exception& e) {
    std::cerr << "qm_startool: " << e.what() << "\n";
    return 1;
  }
}
