/*
 * Classifies a latitude/longitude into one of five oceans by fixed boundary rules, and into a
 * named sea by scanning an ordered table of boxes. SeaAt first asks OceanAt for the ocean. It then
 * takes the first box from SeaBoxes that contains the point and whose ocean tag, if it has one,
 * agrees with that ocean. OceanName turns an ocean into its display name. The box table is a
 * function-local static, built on first use and shared by every later call.
 */
#include "content/globe/Waters.h"

namespace globe {

// The array follows the enum's order, so each of the five ocean enumerators indexes its own name.
const char* OceanName(Ocean ocean) {
  static const char* const kNames[kOceanCount] = {"Pacific Ocean", "Atlantic Ocean", "Indian Ocean",
                                                  "Arctic Ocean", "Southern Ocean"};
  return kNames[ocean];
}

Ocean OceanAt(double lat, double lon) {
  // Latitude bands decide the polar oceans before any longitude test. Example: (70, -30) is the
  // Arctic Ocean, although its longitude alone would point to the Atlantic.
  if (lat >= 66.5) return kArcticOcean;
  if (lat <= -60) return kSouthern;
  if (lat >= 0) {
    // West of the Americas' isthmus and east of the Malay Peninsula: Pacific.
    const double americas = lat < 9 ? -77.0 : lat < 13 ? -83.5 : lat < 18 ? -92.0 : -98.0;
    if (lon >= 100 || lon < americas) return kPacific;
    // Between the American edge and 100 E, longitude 32 splits the Atlantic side from the Indian
    // side.
    return lon >= 32 ? kIndian : kAtlantic;
  }
  // South: Cape Horn, Cape Agulhas and Tasmania's meridians; the waters among
  // the islands between Asia and Australia go to the Pacific.
  if (lon >= 146.9 || lon < -68) return kPacific;
  if (lon < 20) return kAtlantic;
  // Example: (-5, 120) is Pacific by the second clause (north of -9, east of 116), while (-10,
  // 120) misses both clauses and stays Indian.
  if ((lat > -11.5 && lon > 128) || (lat > -9 && lon > 116)) return kPacific;
  return kIndian;
}

const std::vector<SeaBox>& SeaBoxes() {
  // Order is precedence: enclosed seas such as the Adriatic come before the Mediterranean box that
  // contains them. Irregular seas use several boxes under one name. Boxes whose longitudes pass
  // 180 (Bering, Chukchi, Ross) catch western-hemisphere points through the +360 test in SeaAt.
  static const std::vector<SeaBox> kBoxes = {
      // Mediterranean and its arms, the Black Sea.
      {"Adriatic Sea", 40.0, 45.8, 12.0, 19.7, -1},
      {"Aegean Sea", 35.3, 41.0, 22.5, 28.3, -1},
      {"Ionian Sea", 36.0, 40.3, 15.5, 22.0, -1},
      {"Tyrrhenian Sea", 37.8, 43.5, 9.6, 16.2, -1},
      {"Black Sea", 40.8, 47.5, 27.3, 42.0, -1},
      {"Mediterranean Sea", 30.0, 46.0, -6.0, 36.5, -1},
      // Around Arabia and India.
      {"Red Sea", 12.5, 30.0, 32.0, 43.4, -1},
      {"Gulf of Aden", 10.5, 15.5, 43.4, 51.5, -1},
      {"Persian Gulf", 23.5, 30.5, 47.5, 56.6, -1},
      {"Arabian Sea", 0.0, 26.0, 51.5, 77.0, kIndian},
      {"Andaman Sea", 6.0, 17.0, 93.5, 99.5, kIndian},
      {"Bay of Bengal", 5.0, 23.0, 79.5, 94.5, kIndian},
      // South-east Asia.
      {"Java Sea", -7.5, -3.0, 105.5, 117.5, -1},
      {"Banda Sea", -8.0, -3.0, 122.0, 132.0, -1},
      {"Timor Sea", -15.0, -9.0, 122.0, 131.0, -1},
      {"Arafura Sea", -11.5, -5.5, 131.0, 141.5, -1},
      {"Sulu Sea", 5.5, 12.0, 119.3, 123.0, -1},
      {"Celebes Sea", 1.0, 7.5, 118.0, 126.0, -1},
      {"South China Sea", -3.0, 23.0, 99.0, 121.0, kPacific},
      {"East China Sea", 24.5, 33.5, 117.0, 128.5, kPacific},
      {"Yellow Sea", 33.5, 41.0, 117.5, 127.0, kPacific},
      {"Sea of Japan", 34.0, 41.0, 128.0, 139.8, kPacific},
      {"Sea of Japan", 41.0, 46.0, 128.0, 140.5, kPacific},
      {"Sea of Japan", 46.0, 52.0, 135.0, 142.5, kPacific},
      {"Philippine Sea", 5.0, 35.0, 121.5, 145.0, kPacific},
      {"Sea of Okhotsk", 50.0, 62.0, 135.0, 157.0, kPacific},
      {"Sea of Okhotsk", 46.0, 50.0, 141.0, 153.0, kPacific},
      {"Sea of Okhotsk", 43.0, 46.0, 141.5, 148.0, kPacific},
      // Australia and the south-west Pacific.
      {"Solomon Sea", -11.5, -5.0, 146.0, 157.0, -1},
      {"Coral Sea", -30.0, -9.0, 142.5, 170.0, -1},
      {"Tasman Sea", -48.0, -30.0, 147.0, 172.0, -1},
      // North Pacific.
      {"Bering Sea", 53.5, 66.0, 162.0, 195.0, -1},
      {"Bering Sea", 55.5, 62.0, 195.0, 203.0, -1},
      {"Gulf of Alaska", 54.0, 61.0, -160.0, -134.0, kPacific},
      // Arctic.
      {"Chukchi Sea", 66.0, 76.0, 180.0, 204.0, -1},
      {"Beaufort Sea", 69.0, 76.0, -156.0, -124.0, -1},
      {"East Siberian Sea", 69.0, 77.0, 140.0, 180.0, -1},
      {"Laptev Sea", 70.0, 81.0, 100.0, 140.0, -1},
      {"Kara Sea", 69.0, 81.0, 60.0, 100.0, -1},
      {"White Sea", 63.8, 68.7, 32.0, 44.5, -1},
      {"Barents Sea", 68.0, 81.0, 16.0, 60.0, -1},
      {"Greenland Sea", 72.0, 81.0, -20.0, 16.0, -1},
      {"Norwegian Sea", 61.0, 72.0, -10.0, 17.0, -1},
      // North Atlantic.
      {"Baltic Sea", 53.5, 66.0, 13.0, 30.5, -1},
      {"Baltic Sea", 54.0, 58.0, 10.0, 13.0, -1},
      {"North Sea", 51.0, 61.0, -4.0, 10.0, -1},
      {"Hudson Bay", 51.0, 66.0, -95.0, -76.5, -1},
      {"Labrador Sea", 53.0, 64.0, -65.0, -45.0, -1},
      {"Gulf of Mexico", 21.5, 31.0, -98.0, -80.5, kAtlantic},
      {"Gulf of Mexico", 18.0, 21.5, -98.0, -87.0, kAtlantic},
      {"Caribbean Sea", 8.0, 18.3, -89.0, -59.5, kAtlantic},
      {"Caribbean Sea", 18.3, 21.0, -88.0, -74.5, kAtlantic},
      {"Sargasso Sea", 20.0, 35.0, -70.0, -40.0, kAtlantic},
      {"Gulf of Guinea", -3.0, 6.5, -5.0, 10.0, -1},
      // Southern.
      {"Scotia Sea", -61.0, -53.0, -65.0, -25.0, -1},
      {"Weddell Sea", -78.0, -60.0, -62.0, -15.0, -1},
      {"Bellingshausen Sea", -74.0, -64.0, -100.0, -62.0, -1},
      {"Ross Sea", -85.0, -70.0, 160.0, 210.0, -1},
  };
  return kBoxes;
}

std::string SeaAt(double lat, double lon) {
  // The ocean is computed once per call and is used only to filter boxes that carry an ocean tag.
  const Ocean ocean = OceanAt(lat, lon);
  for (const SeaBox& box : SeaBoxes()) {
    if (lat < box.latSouth || lat > box.latNorth) continue;
    // Bounds are inclusive on all four sides. The second test shifts the longitude by 360 so that
    // a box reaching past 180 can match: (60, -170) becomes 190 and lands in the Bering Sea box
    // 162..195.
    const bool inLon = (lon >= box.lonWest && lon <= box.lonEast) ||
                       (lon + 360 >= box.lonWest && lon + 360 <= box.lonEast);
    if (!inLon) continue;
    // A tagged box claims water only inside its own ocean, while a -1 box claims whatever OceanAt
    // says. Example: (25, -90) is Atlantic because it lies east of -98, so the Gulf of Mexico box
    // takes it.
    if (box.ocean >= 0 && box.ocean != ocean) continue;
    return box.name;
  }
  // No box holds the point, so the cell stays with its ocean and the name is empty.
  return "";
}

}  // namespace globe
