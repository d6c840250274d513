// The star converter's constellation sources: two figure sets over
// catalogue numbers, a table from one catalogue's numbers to the other's,
// and the boundaries of the 89 constellation areas (Serpens in two).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace starsource {

// A figure set: constellation name to polylines of HD numbers.
using FigureSet = std::map<std::string, std::vector<std::vector<uint32_t>>>;

// The figures of one section ("C <culture>") of a constellation-lines file:
// "# <Name>" comment lines name the constellation whose lines follow, "M hd"
// starts a polyline and "D hd" continues it. "LeoMinor" is read as "Leo
// Minor".
FigureSet ReadFigureLines(const std::string& text, const std::string& culture);

// The figures of a sky culture's figure file ("Abbr N a1 b1 a2 b2 ..." with
// N segments over HIP numbers), named through its names file ("Abbr
// \"Name\" ..."), with numbers turned to HD through `hipToHD` (a segment
// with an end that has no HD number is dropped). Consecutive segments that
// share an end join into one polyline. Serpens is split into "Serpens
// Caput" and "Serpens Cauda" by the right ascension of each segment's first
// star (`rightAscension` gives it in degrees for an HD number; below 250
// degrees is the head).
FigureSet ReadFigureSegments(const std::string& figures, const std::string& names,
                             const std::map<uint32_t, uint32_t>& hipToHD,
                             const std::map<uint32_t, double>& rightAscension);

// The HIP to HD table of a cross-identification file (columns HIP,
// component, SAO, HD, HR, tab-separated, empty columns allowed, "#"
// comments). A star with an HR number that `hrToHD` knows takes the HD
// number it gives (the two catalogues number some double stars apart).
std::map<uint32_t, uint32_t> ReadHipToHD(const std::string& text, const std::map<uint32_t, uint32_t>& hrToHD = {});

// The boundaries of a boundary file (":Name" lines, then "raHours dec flag"
// corners), in file order, right ascension in degrees within 0 .. 360; a
// last corner that repeats the first is dropped (the polygon is closed).
std::vector<std::pair<std::string, std::vector<std::pair<float, float>>>> ReadBoundaries(const std::string& text);

}  // namespace starsource
