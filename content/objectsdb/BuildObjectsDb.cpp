// Builds "objects.db", the viewer's geographic objects database, in the
// tables its named statements read:
//   - object types, modes, maps, allowed types and path-caption groups from
//     the authored tables in data/;
//   - cities and capitals from the Natural Earth populated places (their
//     GeoNames ids are the weather place ids);
//   - countries at the label points of the xygrib country list;
//   - the names of countries and of the large cities in English, German,
//     French and Russian from the Unicode locale data (territory names and
//     the example cities of the time zones), and of further cities from the
//     weather library's location list;
//   - everything no package has (oceans, seas, archipelagos, islands, lakes,
//     capes, peninsulas, poles, stations, currents, grid lines, the Sun and
//     the planets) from data/places.txt;
//   - the constellations from data/constellations.txt;
//   - the stars of the star catalogue from the star converter's table (the
//     same format as data/places.txt, with a twelfth column 1 for a star
//     whose name is only its catalogue number: it gets no caption), when one
//     is given.
// Every object gets a label, a label property row and a description in each
// of the four languages (the English text where a translation is missing).
//
// objectsdb_builder --out objects.db --data <content/objectsdb/data>
//   --places <ne_10m_populated_places_simple.dbf> --locations <Locations.xml.gz>
//   --countries <countries_en.txt.gz> --cldr <folder of en.xml, de.xml, fr.xml, ru.xml>
//   [--stars <star objects>]
#include <sqlite3.h>
#include <zlib.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dbf.h"
#include "ObjectsDB/ObjectsDBSchema.h"
#include "platform/Text.h"

namespace {

// The globe's radius in scene units ("EarthRadius" of the tuning file): the
// elevation of every place on the globe, at sea level.
const double kEarthRadius = 18531.689;

// Cities: every national capital, and every place of at least this many
// inhabitants or of a Natural Earth scale rank up to kCityRank.
const double kCityPopulation = 750000.0;
const int kCityRank = 2;
// A city of at least this many inhabitants counts as a megapolis.
const double kMegapolisPopulation = 5000000.0;

enum Language { kEn, kDe, kFr, kRu, kLanguages };
const char* const kLanguageTags[kLanguages] = {"en", "de", "fr", "ru"};

struct Names {
  std::string text[kLanguages];
  // A missing translation takes the English text.
  void Complete() {
    for (auto& t : text) {
      if (t.empty()) t = text[kEn];
    }
  }
};

struct Place {
  std::string type;
  std::string iso;  // country code of cities and countries
  double latitude = 0.0, longitude = 0.0, size = 0.0;
  int customProp = 0;
  Names names;
  std::vector<std::string> sceneObjects;
  std::string key;
  int weatherID = 0;
  Names shortText, longText;
  std::string spline;  // the path-caption prefix, empty when none
  int captionSuppression = 0;  // 1: no caption (a star known only by its number)
};

struct Type {
  int id = 0;
  std::string name;
  int weight = 0;
  bool hasSplineWeight = false;
  int splineWeight = 0;
  double sizeThreshold = 0.0, defaultScale = 1.0;
  int alwaysBig = 0;
  std::string infoColor;
  Names word;
};

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!line.empty() && line.back() == separator) parts.emplace_back();
  return parts;
}

// The lines of an authored table without comments and blank lines.
std::vector<std::vector<std::string>> ReadTable(const std::string& path, char separator,
                                                size_t minimumColumns) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto parts = Split(line, separator);
    if (parts.size() < minimumColumns) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": too few columns");
    }
    rows.push_back(parts);
  }
  return rows;
}

std::string ReadGzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path);
  std::string text;
  char buffer[65536];
  int read = 0;
  while ((read = gzread(file, buffer, sizeof(buffer))) > 0) text.append(buffer, read);
  const bool failed = read < 0;
  gzclose(file);
  if (failed) throw std::runtime_error("cannot read " + path);
  return text;
}

// Lower-case ASCII letters and digits only: "Bou Saada" and "Bou-Saâda"
// compare equal as far as their ASCII letters go.
std::string Fold(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) && c < 0x80) out += static_cast<char>(std::tolower(c));
  }
  return out;
}

double DistanceKm(double lat1, double lon1, double lat2, double lon2) {
  const double r = M_PI / 180.0;
  const double a = std::sin((lat2 - lat1) * r / 2), b = std::sin((lon2 - lon1) * r / 2);
  const double h = a * a + std::cos(lat1 * r) * std::cos(lat2 * r) * b * b;
  return 2 * 6371.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

std::string Grouped(long long value, const char* separator) {
  std::string digits = std::to_string(value);
  std::string out;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

Names Coordinates(double latitude, double longitude) {
  static const char* const north[kLanguages] = {"N", "N", "N", "с. ш."};
  static const char* const south[kLanguages] = {"S", "S", "S", "ю. ш."};
  static const char* const east[kLanguages] = {"E", "O", "E", "в. д."};
  static const char* const west[kLanguages] = {"W", "W", "O", "з. д."};
  Names out;
  for (int l = 0; l < kLanguages; ++l) {
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "%.2f° %s, %.2f° %s", std::fabs(latitude),
                  latitude >= 0 ? north[l] : south[l], std::fabs(longitude),
                  longitude >= 0 ? east[l] : west[l]);
    out.text[l] = buffer;
  }
  return out;
}

// A number as each language writes it: the digits grouped, and from a
// million on in millions with one decimal ("84.3 million", "84,3 Mio.").
std::string Amount(double value, int l) {
  static const char* const grouping[kLanguages] = {",", ".", "\u00A0", "\u00A0"};
  static const char* const million[kLanguages] = {" million", " Mio.", " million", " млн"};
  static const char* const millions[kLanguages] = {" million", " Mio.", " millions", " млн"};
  if (value < 1e6) return Grouped(std::llround(value), grouping[l]);
  const double m = std::round(value / 1e5) / 10.0;
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), m == std::floor(m) ? "%.0f" : "%.1f", m);
  std::string text = buffer;
  if (l != kEn) std::replace(text.begin(), text.end(), '.', ',');
  return text + (m < 2.0 ? million[l] : millions[l]);
}

// What the balloon of a place shows: its name, what it is, then facts
// ("Berlin — city, Germany. Population: 3,426,354."). The kind is written
// in lower case where the language does so inside a sentence.
std::string Describe(const std::string& name, std::string kind, const std::vector<std::string>& facts,
                     int l) {
  if (l != kDe && !kind.empty()) {
    std::wstring wide = plat::Utf8ToWideString(kind);
    wchar_t& first = wide[0];
    if (first >= L'A' && first <= L'Z') first = static_cast<wchar_t>(first - L'A' + L'a');
    if (first >= 0x410 && first <= 0x42F) first = static_cast<wchar_t>(first + 0x20);
    if (first == 0x401) first = 0x451;
    kind = plat::WideToUtf8String(wide);
  }
  // Each part ends with one full stop, also after an abbreviation.
  auto sentence = [](const std::string& part) { return part.back() == '.' ? part : part + "."; };
  std::string text = sentence(name + " \u2014 " + kind);
  for (const std::string& fact : facts) text += " " + sentence(fact);
  return text;
}

std::string PopulationFact(double population, int l) {
  static const char* const word[kLanguages] = {"Population: ", "Einwohner: ", "Population\u00A0: ",
                                               "Население: "};
  return word[l] + Amount(population, l);
}

std::string AreaFact(double squareKm, int l) {
  static const char* const word[kLanguages] = {"Area: ", "Fläche: ", "Superficie\u00A0: ", "Площадь: "};
  static const char* const unit[kLanguages] = {" km²", " km²", " km²", " км²"};
  // French counts millions of a unit: "44,6 millions de km²".
  const char* of = l == kFr && squareKm >= 1e6 ? " de" : "";
  return word[l] + Amount(squareKm, l) + of + unit[l];
}

// ---- sources ----

struct LocationCity {
  std::string iso;
  Names names;
  double latitude = 0.0, longitude = 0.0;
};

struct Locations {
  std::map<std::string, Names> countries;  // by ISO 3166 alpha-2 code
  std::vector<LocationCity> cities;
};

void ReadNames(const pugi::xml_node& node, Names& names) {
  for (pugi::xml_node name : node.children("name")) {
    const std::string lang = name.attribute("xml:lang").value();
    const std::string text = name.text().get();
    if (lang.empty()) {
      names.text[kEn] = text;
    } else if (lang == "de") {
      names.text[kDe] = text;
    } else if (lang == "fr") {
      names.text[kFr] = text;
    } else if (lang == "ru") {
      names.text[kRu] = text;
    }
  }
}

void CollectCities(const pugi::xml_node& node, const std::string& iso, Locations& out) {
  for (pugi::xml_node child : node.children()) {
    const std::string tag = child.name();
    if (tag == "city") {
      LocationCity city;
      city.iso = iso;
      ReadNames(child, city.names);
      std::istringstream coordinates(child.child_value("coordinates"));
      if (coordinates >> city.latitude >> city.longitude) out.cities.push_back(city);
    } else if (tag == "state") {
      CollectCities(child, iso, out);
    }
  }
}

Locations ReadLocations(const std::string& path) {
  const std::string text = ReadGzip(path);
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed) throw std::runtime_error(path + ": " + parsed.description());
  Locations out;
  for (pugi::xpath_node found : document.select_nodes("//country")) {
    const pugi::xml_node country = found.node();
    const std::string iso = country.child_value("iso-code");
    if (iso.empty()) continue;
    ReadNames(country, out.countries[iso]);
    CollectCities(country, iso, out);
  }
  return out;
}

// Names from the Unicode locale data: countries by ISO code, and the example
// cities of the time zones by their folded English name (the first zone of
// a name wins).
struct LocaleNames {
  std::map<std::string, Names> countries;
  std::map<std::string, Names> regions;  // by UN M.49 code ("002" Africa)
  std::map<std::string, Names> cities;
};

LocaleNames ReadLocaleNames(const std::string& folder) {
  LocaleNames out;
  std::map<std::string, Names> zones;  // by time zone id
  for (int l = 0; l < kLanguages; ++l) {
    const std::string path = folder + "/" + kLanguageTags[l] + ".xml";
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(path.c_str());
    if (!parsed) throw std::runtime_error(path + ": " + parsed.description());
    for (pugi::xpath_node found : document.select_nodes("//territories/territory")) {
      const pugi::xml_node territory = found.node();
      const std::string code = territory.attribute("type").value();
      if (territory.attribute("alt")) continue;
      if (code.size() == 3) out.regions[code].text[l] = territory.text().get();
      if (code.size() != 2) continue;
      out.countries[code].text[l] = territory.text().get();
    }
    for (pugi::xpath_node found : document.select_nodes("//timeZoneNames/zone")) {
      const pugi::xml_node zone = found.node();
      const std::string city = zone.child_value("exemplarCity");
      if (!city.empty()) zones[zone.attribute("type").value()].text[l] = city;
    }
  }
  for (auto& entry : zones) {
    Names& names = entry.second;
    if (names.text[kEn].empty()) {
      // English uses the zone's own city: "America/Sao_Paulo" -> "Sao Paulo".
      std::string city = entry.first.substr(entry.first.rfind('/') + 1);
      std::replace(city.begin(), city.end(), '_', ' ');
      names.text[kEn] = city;
    }
    out.cities.emplace(Fold(names.text[kEn]), names);
  }
  return out;
}

// Of the Unicode supplemental data: each country's population and the
// continent it lies in, as a region code ("150" Europe, "003" North
// America, "005" South America).
struct CountryFacts {
  std::map<std::string, double> population;
  std::map<std::string, std::string> continent;
};

CountryFacts ReadCountryFacts(const std::string& path) {
  CountryFacts out;
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(path.c_str());
  if (!parsed) throw std::runtime_error(path + ": " + parsed.description());
  for (pugi::xpath_node found : document.select_nodes("//territoryInfo/territory")) {
    const pugi::xml_node territory = found.node();
    out.population[territory.attribute("type").value()] = territory.attribute("population").as_double();
  }
  std::map<std::string, std::string> parent;
  for (pugi::xpath_node found : document.select_nodes("//territoryContainment/group")) {
    const pugi::xml_node group = found.node();
    if (group.attribute("status")) continue;  // groupings (EU, UN) and deprecated codes
    std::istringstream members(group.attribute("contains").value());
    std::string member;
    while (members >> member) parent.emplace(member, group.attribute("type").value());
  }
  static const std::map<std::string, std::string> kContinents = {
      {"002", "002"}, {"150", "150"}, {"142", "142"}, {"009", "009"}, {"005", "005"},
      {"021", "003"}, {"013", "003"}, {"029", "003"}};
  for (const auto& entry : parent) {
    if (entry.first.size() != 2 || entry.first == "AQ") continue;
    for (std::string at = entry.second; !at.empty();) {
      const auto continent = kContinents.find(at);
      if (continent != kContinents.end()) {
        out.continent[entry.first] = continent->second;
        break;
      }
      const auto up = parent.find(at);
      at = up == parent.end() ? std::string() : up->second;
    }
  }
  return out;
}

// ---- the database ----

class Writer {
 public:
  explicit Writer(const std::string& path) {
    std::remove(path.c_str());
    if (sqlite3_open_v2(path.c_str(), &m_pDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix") !=
        SQLITE_OK) {
      throw std::runtime_error("cannot create " + path);
    }
    Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
    Exec(objects_db::SchemaSql());
    Exec("BEGIN;");
  }
  ~Writer() { sqlite3_close(m_pDB); }

  void Finish() {
    Exec("COMMIT;");
    Exec("VACUUM;");
  }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_pDB, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }

  // Runs one statement with the values bound in order: text, integers and
  // reals; an empty optional leaves NULL.
  struct Value {
    enum Kind { kNull, kInt, kReal, kText } kind = kNull;
    long long i = 0;
    double r = 0.0;
    std::string t;
    Value() = default;
    Value(int v) : kind(kInt), i(v) {}
    Value(long long v) : kind(kInt), i(v) {}
    Value(double v) : kind(kReal), r(v) {}
    Value(const std::string& v) : kind(kText), t(v) {}
    Value(const char* v) : kind(kText), t(v) {}
  };

  void Insert(const char* sql, const std::vector<Value>& values) {
    sqlite3_stmt*& statement = m_Statements[sql];
    if (!statement && sqlite3_prepare_v2(m_pDB, sql, -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string(sqlite3_errmsg(m_pDB)) + " in " + sql);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (size_t i = 0; i < values.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      const Value& v = values[i];
      switch (v.kind) {
        case Value::kNull: sqlite3_bind_null(statement, at); break;
        case Value::kInt: sqlite3_bind_int64(statement, at, v.i); break;
        case Value::kReal: sqlite3_bind_double(statement, at, v.r); break;
        case Value::kText: sqlite3_bind_text(statement, at, v.t.c_str(), -1, SQLITE_TRANSIENT); break;
      }
    }
    if (sqlite3_step(statement) != SQLITE_DONE) {
      throw std::runtime_error(std::string(sqlite3_errmsg(m_pDB)) + " in " + sql);
    }
  }

  void FinalizeAll() {
    for (auto& entry : m_Statements) sqlite3_finalize(entry.second);
    m_Statements.clear();
  }

 private:
  sqlite3* m_pDB = nullptr;
  std::map<std::string, sqlite3_stmt*> m_Statements;
};

struct Options {
  std::string out, data, places, locations, countries, cldr, supplemental, stars;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--out") o.out = value;
    else if (name == "--data") o.data = value;
    else if (name == "--places") o.places = value;
    else if (name == "--locations") o.locations = value;
    else if (name == "--countries") o.countries = value;
    else if (name == "--cldr") o.cldr = value;
    else if (name == "--supplemental") o.supplemental = value;
    else if (name == "--stars") o.stars = value;
    else throw std::runtime_error("unknown option " + name);
  }
  if (o.out.empty() || o.data.empty() || o.places.empty() || o.locations.empty() ||
      o.countries.empty() || o.cldr.empty() || o.supplemental.empty()) {
    throw std::runtime_error(
        "usage: objectsdb_builder --out <db> --data <folder> --places <dbf> --locations "
        "<Locations.xml.gz> --countries <countries_en.txt.gz> --cldr <folder> --supplemental "
        "<supplementalData.xml>");
  }
  return o;
}

// English names of countries as the program's highlight captions and rules
// name them, where the locale data says it otherwise.
const std::map<std::string, std::string> kCountryNames = {
    {"US", "United States"},         {"RU", "Russia"},
    {"BS", "The Bahamas"},           {"ST", "Sao Tome and Principe"},
    {"TT", "Trinidad and Tobago"},   {"AG", "Antigua and Barbuda"},
    {"KN", "Saint Kitts and Nevis"},
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string TitleCase(const std::string& upper) {
  std::string out;
  bool start = true;
  for (char c : upper) {
    const unsigned char u = static_cast<unsigned char>(c);
    out += start ? c : static_cast<char>(std::tolower(u));
    start = !std::isalpha(u);
  }
  return out;
}

int Run(const Options& options) {
  // Types.
  std::vector<Type> types;
  std::map<std::string, int> typeIds;
  for (const auto& row : ReadTable(options.data + "/types.tsv", '\t', 11)) {
    Type t;
    t.id = static_cast<int>(types.size()) + 1;
    t.name = row[0];
    t.weight = std::stoi(row[1]);
    t.hasSplineWeight = row[2] != "-";
    if (t.hasSplineWeight) t.splineWeight = std::stoi(row[2]);
    t.sizeThreshold = std::stod(row[3]);
    t.defaultScale = std::stod(row[4]);
    t.alwaysBig = std::stoi(row[5]);
    t.infoColor = row[6];
    for (int l = 0; l < kLanguages; ++l) t.word.text[l] = row[7 + l];
    typeIds[t.name] = t.id;
    types.push_back(t);
  }
  auto typeOf = [&typeIds](const std::string& name) {
    const auto found = typeIds.find(name);
    if (found == typeIds.end()) throw std::runtime_error("unknown type " + name);
    return found->second;
  };

  const Locations locations = ReadLocations(options.locations);
  std::map<std::string, Names> authoredCityNames;
  for (const auto& row : ReadTable(options.data + "/city-names.txt", '|', 5)) {
    for (int l = 0; l < kLanguages; ++l) authoredCityNames[row[0]].text[l] = row[1 + l];
  }
  const LocaleNames localeNames = ReadLocaleNames(options.cldr);
  const CountryFacts countryFacts = ReadCountryFacts(options.supplemental);
  const DbfTable table(options.places);
  std::vector<Place> places;

  // Cities, and per country the number of its Natural Earth places (a
  // measure of its extent) and its capital.
  std::map<std::string, int> placesPerCountry;
  std::map<std::string, size_t> capitals;
  size_t translated = 0;
  for (size_t r = 0; r < table.size(); ++r) {
    if (table.deleted(r)) continue;
    const std::string iso = table.text(r, "iso_a2");
    ++placesPerCountry[iso];
    const std::string kind = table.text(r, "featurecla");
    const bool capital = kind == "Admin-0 capital";
    const double population = table.number(r, "pop_max");
    const int rank = static_cast<int>(table.number(r, "scalerank"));
    if (!capital && kind != "Admin-0 capital alt" && population < kCityPopulation && rank > kCityRank)
      continue;

    Place city;
    city.type = "CITY";
    city.iso = iso;
    city.latitude = table.number(r, "latitude");
    city.longitude = table.number(r, "longitude");
    city.size = population;
    city.customProp = capital ? 2 : population >= kMegapolisPopulation ? 1 : 0;
    city.names.text[kEn] = table.text(r, "name");
    city.weatherID = static_cast<int>(table.number(r, "geonameid"));
    city.key = city.names.text[kEn];

    // Translations: the example city of a time zone of the same name, else
    // the nearest location of the same country and name.
    const std::string folded = Fold(table.text(r, "nameascii"));
    const auto zoneCity = localeNames.cities.find(folded);
    const LocationCity* best = nullptr;
    double bestDistance = 100.0;
    for (const LocationCity& candidate : locations.cities) {
      if (candidate.iso != iso || Fold(candidate.names.text[kEn]) != folded) continue;
      const double d = DistanceKm(city.latitude, city.longitude, candidate.latitude, candidate.longitude);
      if (d < bestDistance) bestDistance = d, best = &candidate;
    }
    if (zoneCity != localeNames.cities.end()) {
      for (int l = kDe; l < kLanguages; ++l) city.names.text[l] = zoneCity->second.text[l];
    }
    for (int l = kDe; l < kLanguages && best; ++l) {
      if (city.names.text[l].empty()) city.names.text[l] = best->names.text[l];
    }
    const auto authored = authoredCityNames.find(table.text(r, "nameascii"));
    if (authored != authoredCityNames.end()) city.names = authored->second;
    if (!city.names.text[kRu].empty()) ++translated;
    city.names.Complete();
    if (capital) capitals[iso] = places.size();
    places.push_back(city);
  }
  const size_t cityCount = places.size();

  // Countries at their label points.
  {
    std::istringstream in(ReadGzip(options.countries));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto parts = Split(line, ';');
      if (parts.size() < 4 || parts[0].size() != 2) continue;
      const std::string iso = parts[0];
      Place country;
      country.type = "COUNTRY";
      country.iso = iso;
      country.latitude = std::stod(parts[2]);
      country.longitude = std::stod(parts[3]);
      country.size = placesPerCountry.count(iso) ? placesPerCountry.at(iso) : 1;
      const auto named = localeNames.countries.find(iso);
      if (named != localeNames.countries.end()) country.names = named->second;
      const auto known = locations.countries.find(iso);
      for (int l = 0; l < kLanguages && known != locations.countries.end(); ++l) {
        if (country.names.text[l].empty()) country.names.text[l] = known->second.text[l];
      }
      country.names.text[kEn] = ReplaceAll(country.names.text[kEn], " & ", " and ");
      if (kCountryNames.count(iso)) country.names.text[kEn] = kCountryNames.at(iso);
      if (country.names.text[kEn].empty()) country.names.text[kEn] = TitleCase(parts[1]);
      country.names.Complete();
      country.key = "HS_" + country.names.text[kEn];
      // The capital, named in each language.
      const auto capital = capitals.find(iso);
      static const char* const capitalWord[kLanguages] = {"Capital: ", "Hauptstadt: ",
                                                         "Capitale\u00A0: ", "Столица: "};
      const Names where = Coordinates(country.latitude, country.longitude);
      const auto continent = countryFacts.continent.find(iso);
      const Names* continentNames = nullptr;
      if (continent != countryFacts.continent.end()) {
        const auto named = localeNames.regions.find(continent->second);
        if (named != localeNames.regions.end()) continentNames = &named->second;
      }
      const auto population = countryFacts.population.find(iso);
      for (int l = 0; l < kLanguages; ++l) {
        country.longText.text[l] = where.text[l];
        std::string kind = types[typeOf("COUNTRY") - 1].word.text[l];
        if (continentNames && !continentNames->text[l].empty()) kind += ", " + continentNames->text[l];
        std::vector<std::string> facts;
        if (capital != capitals.end()) {
          country.longText.text[l] += "\n" + std::string(capitalWord[l]) +
                                      places[capital->second].names.text[l];
          facts.push_back(capitalWord[l] + places[capital->second].names.text[l]);
        }
        if (population != countryFacts.population.end() && population->second > 0)
          facts.push_back(PopulationFact(population->second, l));
        country.shortText.text[l] = Describe(country.names.text[l], kind, facts, l);
      }
      places.push_back(country);
    }
  }

  // Descriptions of the cities: kind and country, position and population.
  {
    std::map<std::string, const Place*> countriesByIso;
    for (size_t i = cityCount; i < places.size(); ++i) countriesByIso[places[i].iso] = &places[i];
    static const char* const populationWord[kLanguages] = {"Population: ", "Einwohner: ",
                                                           "Population : ", "Население: "};
    static const char* const grouping[kLanguages] = {",", ".", " ", " "};
    for (size_t i = 0; i < cityCount; ++i) {
      Place& city = places[i];
      const auto country = countriesByIso.find(city.iso);
      const Names where = Coordinates(city.latitude, city.longitude);
      for (int l = 0; l < kLanguages; ++l) {
        std::string kind = types[typeOf("CITY") - 1].word.text[l];
        if (country != countriesByIso.end()) kind += ", " + country->second->names.text[l];
        city.shortText.text[l] = Describe(city.names.text[l], kind, {PopulationFact(city.size, l)}, l);
        city.longText.text[l] = where.text[l] + "\n" + populationWord[l] +
                                Grouped(static_cast<long long>(city.size), grouping[l]);
      }
    }
  }

  // The authored places.
  std::map<std::string, std::string> splinePrefixes;
  const auto splineGroups = ReadTable(options.data + "/splinegroups.tsv", '\t', 6);
  for (const auto& row : splineGroups) splinePrefixes[row[3]] = row[1];
  auto authored = ReadTable(options.data + "/places.txt", '|', 10);
  {
    const auto constellations = ReadTable(options.data + "/constellations.txt", '|', 10);
    authored.insert(authored.end(), constellations.begin(), constellations.end());
  }
  if (!options.stars.empty()) {
    const auto stars = ReadTable(options.stars, '|', 10);
    authored.insert(authored.end(), stars.begin(), stars.end());
  }
  for (const auto& row : authored) {
    Place p;
    p.type = row[0];
    typeOf(p.type);
    p.latitude = std::stod(row[1]);
    p.longitude = std::stod(row[2]);
    p.size = std::stod(row[3]);
    p.customProp = std::stoi(row[4]);
    for (int l = 0; l < kLanguages; ++l) p.names.text[l] = row[5 + l];
    p.names.Complete();
    if (row[9] == "*") {
      p.sceneObjects.push_back(p.names.text[kEn]);
    } else if (row[9] != "-") {
      p.sceneObjects = Split(row[9], ';');
    }
    p.key = row.size() > 10 && !row[10].empty() ? row[10] : p.names.text[kEn];
    const auto prefix = splinePrefixes.find(p.type);
    if (prefix != splinePrefixes.end()) p.spline = prefix->second + "_" + p.names.text[kEn];
    // A place written along its path is named there only: its point caption
    // would name it a second time beside it.
    if (!p.spline.empty() && p.type != "ARCHIPELAGO") p.captionSuppression = 1;
    if (row.size() > 11 && !row[11].empty()) p.captionSuppression = std::stoi(row[11]);
    if (p.type != "STAR" && p.type != "PLANET" && p.type != "CONSTELLATION") p.longText = Coordinates(p.latitude, p.longitude);
    // Continents, oceans and seas are given with their area (in 1000 km²).
    const bool hasArea = p.type == "CONTINENT" || p.type == "OCEAN" || p.type == "SEA";
    for (int l = 0; l < kLanguages; ++l) {
      std::vector<std::string> facts;
      if (hasArea && p.size > 0) facts.push_back(AreaFact(p.size * 1000.0, l));
      p.shortText.text[l] = Describe(p.names.text[l], types[typeOf(p.type) - 1].word.text[l], facts, l);
    }
    places.push_back(p);
  }

  // ---- write ----
  Writer db(options.out);
  for (const Type& t : types) {
    db.Insert("INSERT INTO objectTypes (id, typeName, image, weight, splineWeight, sizeThreshold,"
              " defaultScale, alwaysBig, infoColor) VALUES (?, ?, NULL, ?, ?, ?, ?, ?, ?);",
              {t.id, t.name, t.weight, t.hasSplineWeight ? Writer::Value(t.splineWeight) : Writer::Value(),
               t.sizeThreshold, t.defaultScale, t.alwaysBig, t.infoColor});
  }
  static const char* const kModes[] = {"Ambrosen", "Brackenholt", "Marvenspire",
                                       "Stellbrook", "Quillmere", "Ostravel"};
  static const char* const kMaps[] = {"Unknown", "Geographical", "Political", "Vegetation", "Languages"};
  std::map<std::string, int> modeIds, mapIds;
  for (int i = 0; i < 6; ++i) {
    modeIds[kModes[i]] = i + 1;
    db.Insert("INSERT INTO modes (id, name) VALUES (?, ?);", {i + 1, kModes[i]});
  }
  for (int i = 0; i < 5; ++i) {
    mapIds[kMaps[i]] = i + 1;
    db.Insert("INSERT INTO maps (id, name) VALUES (?, ?);", {i + 1, kMaps[i]});
  }
  for (const auto& row : ReadTable(options.data + "/allowed.tsv", '\t', 3)) {
    const int type = typeOf(row[0]);
    const auto modes = row[1] == "*" ? std::vector<std::string>(kModes, kModes + 6) : Split(row[1], ',');
    for (const std::string& mode : modes) {
      if (!modeIds.count(mode)) throw std::runtime_error("unknown mode " + mode);
      db.Insert("INSERT INTO allowedTypesForMode (typeID, modeID) VALUES (?, ?);", {type, modeIds[mode]});
    }
    const auto maps = row[2] == "*" ? std::vector<std::string>() : Split(row[2], ',');
    if (maps.empty()) db.Insert("INSERT INTO allowedTypesForMap (typeID, mapID) VALUES (?, 0);", {type});
    for (const std::string& map : maps) {
      if (!mapIds.count(map)) throw std::runtime_error("unknown map " + map);
      db.Insert("INSERT INTO allowedTypesForMap (typeID, mapID) VALUES (?, ?);", {type, mapIds[map]});
    }
  }
  for (const auto& row : splineGroups) {
    db.Insert("INSERT INTO splineObjectGroups (name, prefix, sss, typeID, italic, createHelpers)"
              " VALUES (?, ?, ?, ?, ?, ?);",
              {row[0], row[1], row[2], typeOf(row[3]), std::stoi(row[4]), std::stoi(row[5])});
  }

  std::map<std::string, int> sceneIds;
  auto link = [&](int objectID, const std::string& name) {
    auto found = sceneIds.find(name);
    if (found == sceneIds.end()) {
      const int id = static_cast<int>(sceneIds.size()) + 1;
      found = sceneIds.emplace(name, id).first;
      db.Insert("INSERT INTO sceneObjects (id, objectName) VALUES (?, ?);", {id, name});
    }
    db.Insert("INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (?, ?);", {objectID, found->second});
  };

  int nextID = 1;
  for (Place& p : places) {
    const int id = nextID++;
    const int type = typeOf(p.type);
    const bool inSky = p.type == "STAR" || p.type == "PLANET" || p.type == "CONSTELLATION";
    // Grid lines and currents are objects without a place on the globe: they
    // are drawn as lines and arrows, and no point marks them. Ships and
    // airplanes move: no point marks them either.
    const bool gridLine = p.type == "GRIDOBJECT" || p.type == "GRIDOBJECTSTELLBROOK" || p.type == "CURRENT" ||
                          p.type == "VEHICLE" || p.type == "PLANE";
    db.Insert("INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp)"
              " VALUES (?, ?, ?, ?, ?, ?, ?);",
              {id, type, p.size, p.latitude, p.longitude, inSky || gridLine ? 0.0 : kEarthRadius, p.customProp});
    for (int l = 0; l < kLanguages; ++l) {
      db.Insert("INSERT INTO objectLabels (objectID, lang, label) VALUES (?, ?, ?);",
                {id, kLanguageTags[l], p.names.text[l]});
      const std::string shortText =
          p.shortText.text[l].empty() ? types[type - 1].word.text[l] : p.shortText.text[l];
      db.Insert("INSERT INTO descriptions (objectID, lang, short, long) VALUES (?, ?, ?, ?);",
                {id, kLanguageTags[l], shortText, p.longText.text[l]});
    }
    db.Insert("INSERT INTO labelProps (objectID, key, captionSuppression, leftPlacement, secondRange)"
              " VALUES (?, ?, ?, 0, 0);",
              {id, p.key, p.captionSuppression});
    if (p.weatherID > 0) {
      db.Insert("INSERT INTO weatherIDs (objectID, geoNamesID) VALUES (?, ?);", {id, p.weatherID});
    }
    for (const std::string& name : p.sceneObjects) link(id, name);
    if (!p.spline.empty()) {
      db.Insert("INSERT INTO splineObjects (objectID, splineObjectName) VALUES (?, ?);", {id, p.spline});
      link(id, p.spline);
    }
  }
  db.FinalizeAll();
  db.Finish();

  std::cout << "objects.db: " << places.size() << " objects (" << cityCount << " cities, "
            << translated << " with translated names), " << sceneIds.size() << " scene objects\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << "objectsdb_builder: " << e.what() << "\n";
    return 1;
  }
}
