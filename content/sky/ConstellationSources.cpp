/*
 * Parses the text sources of constellation data into figure sets, a HIP-to-HD number table and
 * named boundary polygons. ReadHipToHD builds the table that ReadFigureSegments uses to turn
 * HIP-numbered segments into HD-numbered polylines, while ReadFigureLines reads HD numbers
 * directly from one culture's section of a lines file. Each reader works line by line over an
 * in-memory string; a malformed number throws from std::stoul or as a runtime_error.
 */
#include "content/sky/ConstellationSources.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace starsource {

namespace {

// Strips spaces, tabs, CR and LF from both ends; an all-blank line gives an empty string.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

FigureSet ReadFigureLines(const std::string& text, const std::string& culture) {
  FigureSet figures;
  std::istringstream in(text);
  std::string line, name;
  // `inside` is true only within a "C" section whose culture matches; `current` points at the
  // polylines of the constellation named last and stays null until a name line is read there.
  bool inside = false;
  std::vector<std::vector<uint32_t>>* current = nullptr;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.size() >= 2 && line[0] == 'C' && line[1] == ' ') {
      inside = Trim(line.substr(2)) == culture;
      // Without this reset, lines after a new section header would still be added to the previous
      // section's constellation.
      current = nullptr;
      continue;
    }
    if (!inside || line.empty()) continue;
    if (line[0] == '#') {
      name = Trim(line.substr(1));
      // One name is written without its blank.
      if (name == "LeoMinor") name = "Leo Minor";
      // An empty name leaves `current` null, so its lines are dropped; a repeated name appends to
      // the existing entry, and the pointer stays valid because std::map nodes never move.
      current = name.empty() ? nullptr : &figures[name];
      continue;
    }
    if ((line[0] != 'M' && line[0] != 'D') || !current) continue;
    const uint32_t hd = static_cast<uint32_t>(std::stoul(line.substr(1)));
    // A "D" before any "M" also starts a polyline: "D 1", "D 2" under a fresh name give {1, 2}.
    if (line[0] == 'M' || current->empty()) current->emplace_back();
    current->back().push_back(hd);
  }
  return figures;
}

std::map<uint32_t, uint32_t> ReadHipToHD(const std::string& text, const std::map<uint32_t, uint32_t>& hrToHD) {
  std::map<uint32_t, uint32_t> table;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> columns;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) columns.push_back(Trim(field));
    // HIP, its component letter, SAO, HD, HR; an empty column lies between
    // two consecutive tabs.
    if (columns.size() < 4 || columns[0].empty()) continue;
    const uint32_t hip = static_cast<uint32_t>(std::stoul(columns[0]));
    // The bright-star catalogue's HD number first: the star catalogue takes
    // its numbers from there, and the two differ for some double stars.
    const auto byHR = columns.size() > 4 && !columns[4].empty()
                          ? hrToHD.find(static_cast<uint32_t>(std::stoul(columns[4])))
                          : hrToHD.end();
    // emplace keeps the first entry for a repeated HIP number.
    if (byHR != hrToHD.end()) {
      table.emplace(hip, byHR->second);
    } else if (!columns[3].empty()) {
      table.emplace(hip, static_cast<uint32_t>(std::stoul(columns[3])));
    }
  }
  return table;
}

FigureSet ReadFigureSegments(const std::string& figures, const std::string& names,
                             const std::map<uint32_t, uint32_t>& hipToHD,
                             const std::map<uint32_t, double>& rightAscension) {
  std::map<std::string, std::string> fullNames;
  {
    std::istringstream in(names);
    std::string line;
    while (std::getline(in, line)) {
      // q1 is npos whenever there is no opening quote, so both checks fall to the one test below.
      const size_t q0 = line.find('"'), q1 = q0 == std::string::npos ? q0 : line.find('"', q0 + 1);
      if (line.empty() || line[0] == '#' || q1 == std::string::npos) continue;
      // For example, `And "Andromeda"` maps "And" to "Andromeda".
      fullNames[Trim(line.substr(0, q0))] = line.substr(q0 + 1, q1 - q0 - 1);
    }
  }
  FigureSet set;
  std::istringstream in(figures);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string abbreviation;
    unsigned segments = 0;
    if (!(fields >> abbreviation >> segments) || abbreviation[0] == '#') continue;
    const auto found = fullNames.find(abbreviation);
    if (found == fullNames.end()) throw std::runtime_error("figure of an unnamed constellation " + abbreviation);
    for (unsigned s = 0; s < segments; ++s) {
      uint32_t a = 0, b = 0;
      if (!(fields >> a >> b)) throw std::runtime_error("short figure line of " + abbreviation);
      const auto ha = hipToHD.find(a), hb = hipToHD.find(b);
      // The pair was already read, so the rest of the line's pairs stay aligned.
      if (ha == hipToHD.end() || hb == hipToHD.end()) continue;
      std::string name = found->second;
      if (name == "Serpens") {
        const auto ra = rightAscension.find(ha->second);
        // A first star with no known right ascension goes to the head.
        name = ra != rightAscension.end() && ra->second >= 250.0 ? "Serpens Cauda" : "Serpens Caput";
      }
      auto& lines = set[name];
      // Joins only onto the last polyline of that name: (1,2),(2,3) become {1,2,3}, but
      // (1,2),(3,2) stay two polylines.
      if (!lines.empty() && lines.back().back() == ha->second) {
        lines.back().push_back(hb->second);
      } else {
        lines.push_back({ha->second, hb->second});
      }
    }
  }
  return set;
}

std::vector<std::pair<std::string, std::vector<std::pair<float, float>>>> ReadBoundaries(const std::string& text) {
  std::vector<std::pair<std::string, std::vector<std::pair<float, float>>>> areas;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == ':') {
      areas.emplace_back(Trim(line.substr(1)), std::vector<std::pair<float, float>>());
      continue;
    }
    // Corners before the first ":Name" line belong to no area and are skipped.
    if (areas.empty()) continue;
    std::istringstream fields(line);
    double hours = 0.0, dec = 0.0;
    if (!(fields >> hours >> dec)) throw std::runtime_error("bad boundary corner: " + line);
    // For example, -1.5 hours gives fmod(-22.5, 360) = -22.5, raised to 337.5; 24 hours gives 0.
    double ra = std::fmod(hours * 15.0, 360.0);
    if (ra < 0.0) ra += 360.0;
    areas.back().second.emplace_back(static_cast<float>(ra), static_cast<float>(dec));
  }
  for (auto& area : areas) {
    auto& corners = area.second;
    // Only a closing repeat is dropped; a single-corner area keeps its corner.
    if (corners.size() > 1 && corners.front() == corners.back()) corners.pop_back();
  }
  return areas;
}

}  // namespace starsource
