// The star converter's readers and rules on small fixtures, and its shipped
// output: the catalogue read back through the format's reader, every record
// with its star object in objects.db.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "Engine/Scene/ScenePack.pb.h"
#include "content/sky/ConstellationSources.h"
#include "content/sky/StarSources.h"
#include "sky/ConstellationFile.h"
#include "sky/StarCatalogue.h"
#include "support/TempDir.h"

namespace {

using namespace starsource;

const char* const kSiriusLine =
    "064508.92 -164258.0 -000546.0-001223.100379.2 -1.4400.01A0 1            , alp CMa, Sirius";

TEST(StarSources, TheFigureStarSpriteHasSpikesAlongItsAxesAndADarkRim) {
  const int n = 64;
  const globetex::Image sprite = starsource::MakeFigureStarSprite(n);
  auto v = [&](int x, int y) { return int(sprite.at(x, y)[0]); };
  EXPECT_EQ(255, v(n / 2, n / 2));
  // A third of the way out: on an axis the spike, between the axes only the
  // halo.
  const int d = n / 6;
  for (const auto& [x, y] : {std::pair{n / 2 + d, n / 2}, {n / 2 - d - 1, n / 2}, {n / 2, n / 2 + d}})
    EXPECT_GT(v(x, y), v(n / 2 + d * 7 / 10, n / 2 + d * 7 / 10) + 40) << x << "," << y;
  // Dark along the whole edge, so the quad's outline never shows.
  for (int k = 0; k < n; ++k)
    for (const auto& [x, y] : {std::pair{k, 0}, {k, n - 1}, {0, k}, {n - 1, k}}) EXPECT_LT(v(x, y), 8) << x << "," << y;
}

TEST(StarSources, ACatalogueLineGivesPlaceMagnitudeColourIndexAndName) {
  CatalogueStar s;
  ASSERT_TRUE(ParseCatalogueLine(kSiriusLine, s));
  EXPECT_NEAR((6 + 45 / 60.0 + 8.92 / 3600) * 15, s.rightAscension, 1e-9);
  EXPECT_NEAR(-(16 + 42 / 60.0 + 58.0 / 3600), s.declination, 1e-9);
  EXPECT_FLOAT_EQ(-1.44f, s.magnitude);
  EXPECT_TRUE(s.hasColourIndex);
  EXPECT_FLOAT_EQ(0.01f, s.colourIndex);
  EXPECT_EQ("alp CMa", s.designation);
  EXPECT_EQ("Sirius", s.name);

  // A star without a name or a colour index.
  const std::string good = kSiriusLine;
  const std::string plain = good.substr(0, 10) + "+" + good.substr(11, 34) + " 05.18" + "     " + "B8 0";
  ASSERT_TRUE(ParseCatalogueLine(plain, s));
  EXPECT_NEAR(16.716, s.declination, 1e-3);
  EXPECT_FLOAT_EQ(5.18f, s.magnitude);
  EXPECT_FALSE(s.hasColourIndex);
  EXPECT_TRUE(s.name.empty());
}

TEST(StarSources, MalformedCatalogueLinesAreSkipped) {
  const std::string good = kSiriusLine;
  std::vector<std::string> bad = {
      "",
      "#  RA        DEC      pmRA     pmDEC  plx      mag  BV SpT b? dV   vper, genetive name, long name",
      good.substr(0, 40),                                  // cut short
      "0645x8.92" + good.substr(9),                       // not a number
      good.substr(0, 10) + "*" + good.substr(11),         // no sign
      "250000.00" + good.substr(9),                       // 25 hours
      good.substr(0, 10) + "-956000.0" + good.substr(19),  // below the pole
      good.substr(0, 45) + " x.xx " + good.substr(51),    // no magnitude
  };
  for (const std::string& line : bad) {
    CatalogueStar s;
    EXPECT_FALSE(ParseCatalogueLine(line, s)) << line;
  }
}

TEST(StarSources, BrightStarLinesGiveTheHDNumber) {
  NumberedStar s;
  ASSERT_TRUE(ParseBrightStarLine("-16.7161  6.7525 -1.46 \"  9Alp CMa\" 2491  48915 151881", s));
  EXPECT_EQ(48915u, s.hd);
  EXPECT_NEAR(6.7525 * 15, s.rightAscension, 1e-9);
  EXPECT_NEAR(-16.7161, s.declination, 1e-9);
  EXPECT_FLOAT_EQ(-1.46f, s.magnitude);
  for (const char* line : {"# comment", "-16.7 6.75 -1.46 no quotes 1 2", "-16.7 25.0 1 \"x\" 1 2",
                           "-16.7 6.75 1 \"x\" 1", "-16.7 6.75 1 \"x\" 1 -5"})
    EXPECT_FALSE(ParseBrightStarLine(line, s)) << line;
}

// A numbered star file with the given stars in one trixel and an empty one.
std::string MakeNumberedFile(const std::vector<NumberedStar>& stars) {
  std::string bytes(124, ' ');
  bytes += "SK";
  bytes += '\x01';
  const uint16_t fields = 11;
  bytes.append(reinterpret_cast<const char*>(&fields), 2);
  bytes.append(16 * fields, '\0');
  auto u32 = [&bytes](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  u32(2);
  const uint32_t data = static_cast<uint32_t>(bytes.size() + 24);
  u32(0), u32(data), u32(0);
  u32(1), u32(data), u32(static_cast<uint32_t>(stars.size()));
  for (const NumberedStar& s : stars) {
    std::string r(32, '\0');
    const int32_t ra = static_cast<int32_t>(std::lround(s.rightAscension / 15 * 1e6));
    const int32_t dec = static_cast<int32_t>(std::lround(s.declination * 1e5));
    const int32_t hd = static_cast<int32_t>(s.hd);
    const int16_t mag = static_cast<int16_t>(std::lround(s.magnitude * 100));
    std::memcpy(&r[0], &ra, 4);
    std::memcpy(&r[4], &dec, 4);
    std::memcpy(&r[20], &hd, 4);
    std::memcpy(&r[24], &mag, 2);
    bytes += r;
  }
  return bytes;
}

TEST(StarSources, NumberedStarFilesAreReadTrixelByTrixel) {
  const std::vector<NumberedStar> stars = {{30.0, 10.0, 5.5f, 1234}, {200.25, -45.5, 7.25f, 224935}};
  const auto back = ParseNumberedStarFile(MakeNumberedFile(stars));
  ASSERT_EQ(2u, back.size());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(stars[i].rightAscension, back[i].rightAscension, 1e-5);
    EXPECT_NEAR(stars[i].declination, back[i].declination, 1e-5);
    EXPECT_FLOAT_EQ(stars[i].magnitude, back[i].magnitude);
    EXPECT_EQ(stars[i].hd, back[i].hd);
  }
  // Damaged files are refused, not read past their end.
  std::string cut = MakeNumberedFile(stars);
  cut.resize(cut.size() - 10);
  EXPECT_THROW(ParseNumberedStarFile(cut), std::runtime_error);
  EXPECT_THROW(ParseNumberedStarFile(std::string(200, 'x')), std::runtime_error);
}

TEST(StarSources, TheMatcherTakesTheNearestStarOfLikeBrightness) {
  const HDMatcher matcher({{100.0, 20.0, 5.0f, 1},
                           {100.004, 20.0, 5.1f, 2},    // a little further
                           {100.001, 20.0, 9.0f, 3},    // nearer but far too faint
                           {359.999, 0.0, 4.0f, 4},     // across RA 0
                           {50.0, -89.999, 3.0f, 5}});  // at the pole
  struct Case {
    double ra, dec;
    float mag;
    uint32_t hd;
  } cases[] = {
      {100.0005, 20.0, 5.0f, 1}, {100.0038, 20.0, 5.0f, 2}, {100.5, 20.0, 5.0f, 0},
      {0.0005, 0.0, 4.2f, 4},    {230.0, -89.9995, 3.0f, 5}, {359.999, 0.0, 6.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hd, matcher.Match(c.ra, c.dec, c.mag, 0.01, 1.0f)) << c.ra;
}

TEST(StarSources, ColoursRunFromBlueWhiteToOrange) {
  auto channel = [](uint32_t c, int i) { return (c >> (8 * i)) & 0xFF; };
  const uint32_t hot = ColourFromColourIndex(-0.3f), sun = ColourFromColourIndex(0.65f),
                 cool = ColourFromColourIndex(1.8f);
  for (uint32_t c : {hot, sun, cool}) {
    EXPECT_EQ(0u, c >> 24);
    EXPECT_EQ(255u, std::max({channel(c, 0), channel(c, 1), channel(c, 2)}));
  }
  EXPECT_GT(channel(hot, 2), channel(hot, 0));   // bluer than red
  EXPECT_GT(channel(cool, 0), channel(cool, 2));  // redder than blue
  EXPECT_GT(channel(sun, 0), channel(sun, 2));
  EXPECT_GT(channel(sun, 2), channel(cool, 2));
  // Indices beyond the known range keep the range's end colours.
  EXPECT_EQ(ColourFromColourIndex(2.0f), ColourFromColourIndex(9.0f));
}

// A message catalogue with the given keys and values.
std::string MakeMessageCatalogue(const std::vector<std::pair<std::string, std::string>>& entries) {
  const uint32_t n = static_cast<uint32_t>(entries.size());
  std::string header(28, '\0');
  auto put = [](std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); };
  put(header, 0, 0x950412de);
  put(header, 8, n);
  put(header, 12, 28);
  put(header, 16, 28 + 8 * n);
  std::string tables(16 * n, '\0'), texts;
  const size_t base = 28 + 16 * n;
  for (uint32_t i = 0; i < n; ++i) {
    for (int side = 0; side < 2; ++side) {
      const std::string& t = side == 0 ? entries[i].first : entries[i].second;
      put(tables, 8 * (side * n + i), static_cast<uint32_t>(t.size()));
      put(tables, 8 * (side * n + i) + 4, static_cast<uint32_t>(base + texts.size()));
      texts += t + '\0';
    }
  }
  return header + tables + texts;
}

TEST(StarSources, StarNamesAreTakenFromTheirContextOnly) {
  TempDir dir;
  const std::string path = dir / "ru.mo";
  std::ofstream(path, std::ios::binary) << MakeMessageCatalogue({
      {"", "Project-Id-Version: x"},
      {std::string("star name") + '\x04' + "Sirius", "Сириус"},
      {std::string("star name") + '\x04' + "Vega", "Вега"},
      {"Sirius", "not a star name"},
      {std::string("city name") + '\x04' + "Vega", "wrong context"},
  });
  const auto names = ReadStarNameTranslations(path);
  ASSERT_EQ(2u, names.size());
  EXPECT_EQ("Сириус", names.at("Sirius"));
  EXPECT_EQ("Вега", names.at("Vega"));

  std::ofstream(dir / "bad.mo", std::ios::binary) << "not a catalogue at all";
  EXPECT_THROW(ReadStarNameTranslations(dir / "bad.mo"), std::runtime_error);
}

// Faint stars (magnitude 8) along the sky frame's equator, 1.8 degrees wide.
std::vector<CatalogueStar> BandOfFaintStars() {
  std::vector<CatalogueStar> stars;
  for (int i = 0; i < 3600; ++i) {
    CatalogueStar s;
    s.rightAscension = i * 0.1;
    s.declination = (i % 7) * 0.3 - 0.9;
    s.magnitude = 8.0f;
    stars.push_back(s);
  }
  return stars;
}

TEST(StarSources, ThePanoramaGlowsWhereTheFaintStarsCrowd) {
  // A band of faint stars along the sky frame's equator and a few bright
  // ones elsewhere (left out: they are drawn by the star meshes).
  std::vector<CatalogueStar> stars = BandOfFaintStars();
  CatalogueStar bright;
  bright.rightAscension = 90.0;
  bright.declination = 60.0;
  bright.magnitude = 1.0f;
  stars.push_back(bright);
  const uint8_t floor[3] = {5, 10, 25};
  const globetex::Image image = SplatPanorama(stars, 6.5f, 256, 128, floor);
  ASSERT_EQ(256, image.width);
  auto grey = [&image](int x, int y) { return image.at(x, y)[2]; };
  EXPECT_GT(grey(128, 64), 60);  // on the band
  EXPECT_EQ(25, grey(128, 10));  // far from it: the floor
  EXPECT_EQ(5, image.at(128, 10)[0]);
  EXPECT_EQ(10, image.at(128, 10)[1]);
  double lat, lon;
  SkyFramePlace(bright.rightAscension, bright.declination, lat, lon);
  EXPECT_EQ(25, grey(static_cast<int>((lon + 180) / 360 * 256), static_cast<int>((90 - lat) / 180 * 128)));
}

// The texel of a sky-frame place in a panorama of width x height.
void TexelOf(double ra, double dec, int width, int height, int& x, int& y) {
  double lat, lon;
  SkyFramePlace(ra, dec, lat, lon);
  x = std::min(width - 1, static_cast<int>((lon + 180) / 360 * width));
  y = std::min(height - 1, static_cast<int>((90 - lat) / 180 * height));
}

// The brightest texel within r texels of (x, y) (around the seam).
int PeakNear(const globetex::Image& image, int x, int y, int r) {
  int best = 0;
  for (int yy = std::max(0, y - r); yy <= std::min(image.height - 1, y + r); ++yy)
    for (int xx = x - r; xx <= x + r; ++xx) best = std::max<int>(best, *image.at((xx + image.width) % image.width, yy));
  return best;
}

TEST(StarSources, TheStarFieldShowsTheStarsToItsLimitAsPointsOverADitheredGlow) {
  // The band of faint stars along the equator, and single stars: two
  // bright, one at the point limit, one between the limit and the glow's.
  std::vector<CatalogueStar> stars = BandOfFaintStars();
  struct Single {
    double ra, dec;
    float magnitude;
  } singles[] = {{90.0, 60.0, -1.4f}, {200.0, -40.0, 1.0f}, {300.0, 35.0, 5.0f}, {30.0, -50.0, 5.5f},
                 {180.0, 88.0, 2.0f}};
  for (const Single& one : singles) {
    CatalogueStar s;
    s.rightAscension = one.ra;
    s.declination = one.dec;
    s.magnitude = one.magnitude;
    stars.push_back(s);
  }
  const int w = 1024, h = 512;
  const globetex::Image image = StarFieldPanorama(stars, 6.5f, 5.0f, w, h, 10);
  ASSERT_EQ(w, image.width);
  ASSERT_EQ(1, image.channels);

  int peaks[5];
  for (int k = 0; k < 5; ++k) {
    int x, y;
    TexelOf(singles[k].ra, singles[k].dec, w, h, x, y);
    peaks[k] = PeakNear(image, x, y, 1);
    // A point: a texel or two, nothing left of it a few texels away.
    if (singles[k].magnitude <= 5.0f) {
      EXPECT_LE(PeakNear(image, x, y + 5, 1), 11) << k;
      EXPECT_LE(PeakNear(image, x, y - 5, 1), 11) << k;
    }
  }
  EXPECT_GE(peaks[0], 254);       // the brightest star
  EXPECT_GT(peaks[1], 200);       // magnitude 1
  EXPECT_GE(peaks[2], 10 + 69);   // at the limit
  EXPECT_LE(peaks[3], 11);        // below it: not drawn, and no part of the glow
  EXPECT_GT(peaks[4], 170);       // near the pole the point is found at its place too
  EXPECT_GT(peaks[0], peaks[1]);
  EXPECT_GT(peaks[1], peaks[2]);

  // The glow along the band; far from it the floor.
  EXPECT_GT(*image.at(w / 2, h / 2), 60);
  int x, y;
  TexelOf(150.0, 30.0, w, h, x, y);
  EXPECT_NEAR(10, *image.at(x, y), 1);
  // Dithered: on a row along the band's flank, where the glow's level is
  // nearly the same and seldom whole, the values vary about it instead of
  // staying on one 8-bit step.
  for (int row : {h / 2 - 6, h / 2 + 6}) {
    int longest = 0, run = 0, sum = 0;
    std::set<int> values;
    for (int xx = 0; xx < w; ++xx) {
      const int v = *image.at(xx, row);
      run = xx > 0 && v == *image.at(xx - 1, row) ? run + 1 : 1;
      longest = std::max(longest, run);
      values.insert(v);
      sum += v;
    }
    EXPECT_GE(values.size(), 3u) << row;
    EXPECT_LT(longest, 64) << row;  // undithered: the whole row
    EXPECT_GT(sum / double(w), 11.0) << row;  // still the band's glow
  }
}

// ---- the shipped output ----

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(ConstellationSources, FigureLinesAreReadFromTheirCultureOnly) {
  const std::string text =
      "# header\nC Western\n# Orion\nM 1\nD 2\nD 3\nM 2\nD 4\n# \n# LeoMinor\nD 7\nD 8\n"
      "C Other\n# Orion\nM 9\nD 10\n";
  const FigureSet set = ReadFigureLines(text, "Western");
  ASSERT_EQ(2u, set.size());
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{1, 2, 3}, {2, 4}}), set.at("Orion"));
  // A first step without a move starts a polyline too.
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{7, 8}}), set.at("Leo Minor"));
}

TEST(ConstellationSources, SegmentsJoinIntoPolylinesWithHDNumbersAndSerpensSplits) {
  const std::map<uint32_t, uint32_t> hip = ReadHipToHD("# HIP\t\tSAO\tHD\tHR\n1\t\t9\t101\t\n2\tA\t5\t102\t7\n3\t\t\t103\n"
                                                       "4\t\t8\t104\n5\t\t3\t\t\n6\t\t\t106\n7\t\t\t107\n"
                                                       "8\t\t4\t\t77\n9\t\t4\t\t78\n10\t\t4\t109\t79\n",
                                                       {{77, 108}, {79, 110}});
  // HIP 5 has no HD number; HIP 8 takes one through its HR number, HIP 9
  // has an HR number that gives none.
  EXPECT_EQ(8u, hip.size());
  EXPECT_EQ(0u, hip.count(5));
  EXPECT_EQ(108u, hip.at(8));
  // The bright-star catalogue's number holds over the table's own.
  EXPECT_EQ(110u, hip.at(10));
  EXPECT_EQ(0u, hip.count(9));
  EXPECT_EQ(102u, hip.at(2));
  const std::string names = "Ori\t\"Orion\"\t_(\"Orion\")\nSer\t\"Serpens\"\t_(\"Serpens\")\n";
  const std::string figures = "Ori 4 1 2 2 3 5 4 4 1\nSer 2 6 7 7 6\n";
  const std::map<uint32_t, double> ra = {{106, 238.0}, {107, 270.0}};
  const FigureSet set = ReadFigureSegments(figures, names, hip, ra);
  // The segment to a star without an HD number is dropped.
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{101, 102, 103}, {104, 101}}), set.at("Orion"));
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{106, 107}}), set.at("Serpens Caput"));
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{107, 106}}), set.at("Serpens Cauda"));
  EXPECT_THROW(ReadFigureSegments("Xyz 1 1 2\n", names, hip, ra), std::runtime_error);
}

TEST(ConstellationSources, BoundariesAreInDegreesAndClosedOnce) {
  const auto areas = ReadBoundaries(":Andromeda\n -0.5 53.0 1\n 1.0 53.0 1\n 1.0 35.0 0\n -0.5 53.0 1\n"
                                    ":Lyra\n 18.5 30.0 1\n 19.0 30.0 1\n 24.0 40.0 1\n");
  ASSERT_EQ(2u, areas.size());
  EXPECT_EQ("Andromeda", areas[0].first);
  ASSERT_EQ(3u, areas[0].second.size());
  EXPECT_FLOAT_EQ(352.5f, areas[0].second[0].first);
  EXPECT_FLOAT_EQ(15.0f, areas[0].second[1].first);
  EXPECT_FLOAT_EQ(35.0f, areas[0].second[2].second);
  ASSERT_EQ(3u, areas[1].second.size());
  EXPECT_FLOAT_EQ(0.0f, areas[1].second[2].first);
}

const std::string kSkyDir = std::string(QM_BINARY_DIR) + "/content/sky/";

TEST(StarSourcesOutput, TheCatalogueIsSortedCompleteAndKnowsSirius) {
  const auto stars = starcat::ParseCatalogue(ReadFile(kSkyDir + "stars.bin"));
  ASSERT_GT(stars.size(), 8000u);
  std::set<uint32_t> numbers;
  size_t toSixAndAHalf = 0;
  for (size_t i = 0; i < stars.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(stars[i - 1].magnitude, stars[i].magnitude) << i;
    }
    EXPECT_NE(0u, stars[i].hd) << i;
    EXPECT_TRUE(numbers.insert(stars[i].hd).second) << "HD " << stars[i].hd << " twice";
    EXPECT_EQ(0u, stars[i].colour >> 24) << i;
    if (stars[i].magnitude <= 6.5f) ++toSixAndAHalf;
  }
  // The catalogue's source holds 8874 stars to 6.5; a few share a number.
  EXPECT_GT(toSixAndAHalf, 8600u);
  const auto& sirius = stars.front();
  EXPECT_EQ(48915u, sirius.hd);
  EXPECT_NEAR(101.287, sirius.rightAscension, 0.01);
  EXPECT_NEAR(-16.716, sirius.declination, 0.01);
  // Sirius is white with a touch of blue; Betelgeuse is orange.
  EXPECT_GE((sirius.colour >> 16) & 0xFF, sirius.colour & 0xFF);
  for (const auto& s : stars)
    if (s.hd == 39801) {
      EXPECT_GT(s.colour & 0xFF, (s.colour >> 16) & 0xFF);
    }
}

TEST(StarSourcesOutput, EveryRecordHasItsStarObjectInTheDatabase) {
  const auto stars = starcat::ParseCatalogue(ReadFile(kSkyDir + "stars.bin"));
  ASSERT_FALSE(stars.empty());
  sqlite3* db = nullptr;
  const std::string path = std::string(QM_BINARY_DIR) + "/content/objectsdb/objects.db";
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  std::set<std::string> linked;
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db,
                                          "SELECT s.objectName FROM sceneObjects s JOIN objectLinks l"
                                          " ON l.sceneObjectID = s.id JOIN objects o ON o.id = l.objectID"
                                          " JOIN objectTypes t ON t.id = o.typeID JOIN objectLabels b"
                                          " ON b.objectID = o.id AND b.lang = 'ru'"
                                          " WHERE t.typeName = 'STAR' AND length(b.label) > 0",
                                          -1, &statement, nullptr));
  while (sqlite3_step(statement) == SQLITE_ROW)
    linked.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  sqlite3_finalize(statement);
  for (const auto& s : stars) EXPECT_TRUE(linked.count(starcat::SceneObjectName(s.hd))) << s.hd;

  // The named stars carry their names in every language.
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db,
                                          "SELECT b.lang, b.label FROM sceneObjects s JOIN objectLinks l"
                                          " ON l.sceneObjectID = s.id JOIN objectLabels b"
                                          " ON b.objectID = l.objectID WHERE s.objectName = 'STAR_HD_39801'",
                                          -1, &statement, nullptr));
  std::map<std::string, std::string> labels;
  while (sqlite3_step(statement) == SQLITE_ROW)
    labels[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] =
        reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  EXPECT_EQ("Betelgeuse", labels["en"]);
  EXPECT_EQ("Beteigeuze", labels["de"]);
  EXPECT_EQ("Bételgeuse", labels["fr"]);
  EXPECT_EQ("Бетельгейзе", labels["ru"]);
}

// The shipped low-quality panorama: one uncompressed grey channel.
globetex::Image ReadLowPanorama() {
  const std::string bytes = ReadFile(kSkyDir + "SpacePanorama_low.dds");
  auto u32 = [&bytes](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  if (bytes.size() < 128 || bytes.compare(0, 4, "DDS ") != 0) return {};
  // Luminance, 8 bits, no four-character code (no block compression).
  if (u32(80) != 0x20000u || u32(88) != 8 || u32(84) != 0) return {};
  globetex::Image image(static_cast<int>(u32(16)), static_cast<int>(u32(12)), 1);
  if (bytes.size() < 128 + image.data.size()) return {};
  std::memcpy(image.data.data(), bytes.data() + 128, image.data.size());
  return image;
}

// The night sky beside the Milky Way is near black: most of the sphere
// lies at the floor, and only the band and the stars rise above it.
TEST(StarSourcesOutput, TheSkyBesideTheMilkyWayIsNearBlack) {
  const globetex::Image image = ReadLowPanorama();
  ASSERT_GT(image.width, 0) << "not an uncompressed one-channel DDS file";
  const int floor = 10;  // the grey of the sky's floor colour
  std::vector<uint8_t> values;
  // Every texel weighted alike would count the poles' rows too often: rows
  // are sampled by the cosine of their latitude.
  for (int y = 0; y < image.height; y += 2) {
    const double latitude = (0.5 - (y + 0.5) / image.height) * 3.14159265358979;
    const int step = std::max(1, static_cast<int>(std::lround(2.0 / std::max(0.02, std::cos(latitude)))));
    for (int x = 0; x < image.width; x += step) values.push_back(*image.at(x, y));
  }
  std::sort(values.begin(), values.end());
  EXPECT_LE(values[values.size() / 2], floor + 3);
  EXPECT_LE(values[values.size() * 9 / 10], floor + 20);
}

TEST(StarSourcesOutput, TheLowQualityStarFieldIsSmoothAndHasTheBrightStarsInPlace) {
  const globetex::Image image = ReadLowPanorama();
  ASSERT_GT(image.width, 0) << "not an uncompressed one-channel DDS file";
  ASSERT_EQ(image.width, 2 * image.height);
  // At 1920 x 1080 with the globe view's field of view (0.8 radians high)
  // a texel spans at most about 2.5 pixels.
  EXPECT_GE(image.width, 3400);
  const int w = image.width, h = image.height;

  // No block pattern: neighbours across the borders of a 4 x 4 grid differ
  // no more than neighbours inside it.
  double across[2] = {0, 0}, inside[2] = {0, 0};
  for (int y = 1; y < h; ++y)
    for (int x = 1; x < w; ++x) {
      const int v = *image.at(x, y);
      const int dx = std::abs(v - *image.at(x - 1, y)), dy = std::abs(v - *image.at(x, y - 1));
      (x % 4 == 0 ? across : inside)[0] += x % 4 == 0 ? dx : dx / 3.0;
      (y % 4 == 0 ? across : inside)[1] += y % 4 == 0 ? dy : dy / 3.0;
    }
  for (int d = 0; d < 2; ++d) EXPECT_LT(across[d], 1.1 * inside[d]) << "direction " << d;

  // Dithered: hardly an 8 x 8 square of the sky holds a single value, while
  // an undithered sky would be flat over the whole emptiest fifth and
  // across every slow gradient of the band.
  size_t squares = 0, flat = 0;
  for (int y = 0; y + 8 <= h; y += 8)
    for (int x = 0; x + 8 <= w; x += 8) {
      ++squares;
      const int first = *image.at(x, y);
      bool same = true;
      for (int yy = y; yy < y + 8 && same; ++yy)
        for (int xx = x; xx < x + 8 && same; ++xx) same = *image.at(xx, yy) == first;
      if (same) ++flat;
    }
  EXPECT_LT(flat, squares / 100) << flat << " of " << squares;

  // The Milky Way glows above the sky at the galaxy's north pole.
  auto meanNear = [&image](double ra, double dec) {
    int x, y;
    TexelOf(ra, dec, image.width, image.height, x, y);
    double sum = 0;
    int n = 0;
    for (int yy = y - 20; yy <= y + 20; ++yy)
      for (int xx = x - 20; xx <= x + 20; ++xx, ++n) sum += *image.at((xx + image.width) % image.width, yy);
    return sum / n;
  };
  EXPECT_GT(meanNear(30.0, 60.0), meanNear(192.9, 27.1) + 10.0);

  // The bright stars are sharp points at their catalogue places.
  const auto catalogue = starcat::ParseCatalogue(ReadFile(kSkyDir + "stars.bin"));
  struct Named {
    const char* name;
    uint32_t hd;
  } named[] = {{"Sirius", 48915}, {"Betelgeuse", 39801}, {"Vega", 172167}, {"Polaris", 8890}};
  for (const Named& star : named) {
    const starcat::StarRecord* record = nullptr;
    for (const auto& r : catalogue)
      if (r.hd == star.hd) record = &r;
    ASSERT_TRUE(record) << star.name;
    int x, y;
    TexelOf(record->rightAscension, record->declination, w, h, x, y);
    const int peak = PeakNear(image, x, y, 1);
    EXPECT_GT(peak, 180) << star.name;
    // A few texels away only the sky (near the pole a row's texels crowd
    // together: there only the rows count).
    EXPECT_LT(PeakNear(image, x, y + 6, 1), peak - 100) << star.name;
    if (std::fabs(record->declination) < 60.0) {
      EXPECT_LT(PeakNear(image, x + 6, y, 1), peak - 100) << star.name;
    }
  }
  // Every star of the catalogue to magnitude 5 stands out of its
  // surroundings (some lie too close to a brighter one to be told apart).
  size_t shown = 0, total = 0;
  for (const auto& r : catalogue) {
    if (r.magnitude > 5.0f) continue;
    ++total;
    int x, y;
    TexelOf(r.rightAscension, r.declination, w, h, x, y);
    const int ring = std::min({PeakNear(image, x + 5, y, 1), PeakNear(image, x - 5, y, 1),
                               PeakNear(image, x, std::min(h - 1, y + 5), 1), PeakNear(image, x, std::max(0, y - 5), 1)});
    if (PeakNear(image, x, y, 1) >= ring + 50) ++shown;
  }
  EXPECT_GT(total, 1400u);
  EXPECT_GT(shown, total * 95 / 100) << shown << " of " << total;
}

}  // namespace

namespace {

TEST(StarSourcesOutput, TheConstellationFileReadsBackOverTheShippedCatalogue) {
  const auto stars = starcat::ParseCatalogue(ReadFile(kSkyDir + "stars.bin"));
  const std::string bytes = ReadFile(kSkyDir + "constellations.bin");
  std::vector<confile::Constellation> constellations;
  std::string error;
  ASSERT_TRUE(confile::Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), stars.size(),
                            constellations, error))
      << error;
  ASSERT_EQ(89u, constellations.size());
  std::set<std::string> names;
  size_t segments[2] = {0, 0}, corners = 0;
  for (const auto& c : constellations) {
    names.insert(c.name);
    EXPECT_GE(c.boundary.size(), 4u) << c.name;
    corners += c.boundary.size();
    for (int s = 0; s < 2; ++s) {
      EXPECT_FALSE(c.figures[s].empty()) << c.name << " set " << s;
      for (const auto& line : c.figures[s]) {
        ASSERT_FALSE(line.empty()) << c.name;
        segments[s] += line.size() - 1;
      }
    }
  }
  EXPECT_EQ(89u, names.size());
  for (const char* name : {"Serpens Caput", "Serpens Cauda", "Carina", "Ursa Major", "Orion"})
    EXPECT_TRUE(names.count(name)) << name;
  // The sources hold 659 drawing steps and 676 segments; every star is
  // found.
  EXPECT_EQ(659u, segments[0]);
  EXPECT_EQ(676u, segments[1]);
  // One line quad per corner fits 16-bit indices.
  EXPECT_LE(corners, 16384u);
}

// The artwork scene embeds no texture: each quad's material names a texture
// file of its own beside the scene, a 128-pixel DXT1 image with its smaller
// levels, and the build's list names exactly those files.
TEST(StarSourcesOutput, TheArtworkTexturesAreListedFilesBesideTheScene) {
  ScenePack::Scene scene;
  ASSERT_TRUE(scene.ParseFromString(ReadFile(kSkyDir + "constellations.SSS")));
  EXPECT_EQ(0, scene.texture_images_size());
  std::set<std::string> named;
  for (const ScenePack::Material& material : scene.materials())
    for (const ScenePack::TextureMap& map : material.texture_maps())
      for (const std::string& texture : map.textures()) named.insert(texture);
  EXPECT_EQ(89u, named.size());
  std::set<std::string> listed;
  std::istringstream list(ReadFile(std::string(QM_SOURCE_DIR) + "/content/sky/ConstellationArt.txt"));
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && line[0] != '#') listed.insert(line);
  EXPECT_EQ(listed, named);
  for (const std::string& texture : named) {
    const std::string dds = ReadFile(kSkyDir + texture);
    ASSERT_GE(dds.size(), 128u) << texture;
    uint32_t height, width, levels;
    std::memcpy(&height, &dds[12], 4);
    std::memcpy(&width, &dds[16], 4);
    std::memcpy(&levels, &dds[28], 4);
    EXPECT_EQ("DDS ", dds.substr(0, 4)) << texture;
    EXPECT_EQ("DXT1", dds.substr(84, 4)) << texture;
    EXPECT_EQ(128u, width) << texture;
    EXPECT_EQ(128u, height) << texture;
    EXPECT_EQ(8u, levels) << texture;
  }
}

}  // namespace
