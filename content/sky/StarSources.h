// The star converter's sources and products: the text star catalogue (J2000
// places, V magnitudes, B-V colour indices and the names of the bright
// stars), two catalogues that carry HD numbers (the bright-star catalogue
// as text and the numbered binary star files), message catalogues with the
// translated star names, and what is made of them: the star records, the
// sky panorama splatted from the faint stars, and the star sprite.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "content/globetex/GlobeImage.h"
#include "sky/StarCatalogue.h"

namespace starsource {

// The whole file; throws std::runtime_error when it cannot be opened.
std::string ReadWhole(const std::string& path);

// One star of the text catalogue.
struct CatalogueStar {
  double rightAscension = 0.0;  // degrees
  double declination = 0.0;     // degrees
  float magnitude = 0.0f;
  float colourIndex = 0.0f;  // B-V
  bool hasColourIndex = false;
  std::string designation;  // "alp CMa", empty when none
  std::string name;         // "Sirius", empty when none
};

// Parses one line of the fixed-column text catalogue: right ascension
// "hhmmss.ss" in columns 1-9, declination "+ddmmss.s" in 11-19, V in 46-51,
// B-V in 52-56, then ", designation, name". False for comments, short lines
// and fields that are not numbers or out of range.
bool ParseCatalogueLine(const std::string& line, CatalogueStar& out);
// Every star of the text catalogue file, in file order (brightest first).
std::vector<CatalogueStar> ReadCatalogue(const std::string& path);

// A star with its HD number.
struct NumberedStar {
  double rightAscension = 0.0;  // degrees
  double declination = 0.0;     // degrees
  float magnitude = 0.0f;
  uint32_t hd = 0;
  uint32_t hr = 0;  // bright-star catalogue number, 0 when none
};

// One line of the bright-star catalogue text ("dec raHours mag \"name\" hr
// hd sao"); false for comments and malformed lines.
bool ParseBrightStarLine(const std::string& line, NumberedStar& out);
std::vector<NumberedStar> ReadBrightStars(const std::string& path);
// The records of a numbered binary star file (self-describing header,
// 32-byte records in trixels); throws std::runtime_error on a file it
// cannot read.
std::vector<NumberedStar> ParseNumberedStarFile(const std::string& bytes);
std::vector<NumberedStar> ReadNumberedStars(const std::string& path);

// Angle between two places on the sky, degrees.
double Separation(double ra1, double dec1, double ra2, double dec2);

// Finds the HD number of a star by its place among numbered stars.
class HDMatcher {
 public:
  explicit HDMatcher(std::vector<NumberedStar> stars);
  // The HD number of the nearest numbered star within `radius` degrees whose
  // magnitude differs by at most `magnitudeTolerance`; 0 when none (a
  // numbered star without a number counts as none).
  uint32_t Match(double ra, double dec, float magnitude, double radius, float magnitudeTolerance) const;

 private:
  std::vector<NumberedStar> m_Stars;
  std::vector<std::vector<size_t>> m_Bands;  // by whole degree of declination
};

// The colour of a star of that B-V index as red | green << 8 | blue << 16
// (top byte 0): the colour of a black body at the star's temperature,
// scaled so that its brightest channel is 255.
uint32_t ColourFromColourIndex(float bv);
// The colour of a star without an index: white.
constexpr uint32_t kWhite = 0x00FFFFFF;

// "star name" translations of a message catalogue (.mo): English name to
// translated name. Throws std::runtime_error when the file is no message
// catalogue.
std::map<std::string, std::string> ReadStarNameTranslations(const std::string& path);

// The place of a star in the sky frame: the longitude and latitude (degrees)
// of the point that LatLongToSpherePoint places it at with the sidereal
// angle of J2000.
void SkyFramePlace(double rightAscension, double declination, double& latitude, double& longitude);

// The panorama of the sky in the sky frame's longitude and latitude (u from
// longitude -180 to +180, v from +90 down to -90), a bluish grey: the
// density of the stars fainter than `faintestShown`, smoothed over a few
// degrees, which glows along the Milky Way, over the colour `floor` of the
// emptiest sky. RGB.
globetex::Image SplatPanorama(const std::vector<CatalogueStar>& stars, float faintestShown, int width,
                              int height, const uint8_t floor[3]);

// The panorama of the low-quality background, which has no star mesh in
// front of it: one grey channel in the same frame and layout as
// SplatPanorama. The glow of the stars fainter than `faintestGlow` over the
// grey `floor`, and every star to `faintestPoint` as a sharp spot of a texel
// or two at its place, brighter and a little wider the brighter the star
// (the brightest texel of a star of magnitude `faintestPoint` lies 70 above
// what is around it, of one of kBrightestPointMagnitude or brighter 255).
// Dithered: no smooth gradient shows the steps of the 8-bit values.
constexpr float kBrightestPointMagnitude = -1.5f;
globetex::Image StarFieldPanorama(const std::vector<CatalogueStar>& stars, float faintestGlow, float faintestPoint,
                                  int width, int height, uint8_t floor);

// The star sprite: a round spot, white at the centre and falling off
// smoothly to black at the edge (the programs take its brightness as alpha).
globetex::Image MakeStarSprite(int size);
// The sprite of the figure stars: a smaller core in a wide soft halo with
// four thin spikes along the quad's axes, dark at the quad's edge.
globetex::Image MakeFigureStarSprite(int size);

}  // namespace starsource
