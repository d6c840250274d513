// The periodic-term tables of the solar position: the Earth's heliocentric
// longitude (L0..L5), latitude (B0, B1) and radius vector (R0..R4), each row
// {A, B, C} summed as A cos(B + C t), and the 63 terms of the nutation in
// longitude and obliquity. Each group is padded to its longest table and
// carries a row count per table.
#pragma once

namespace solar_terms {

constexpr int kLongitudeTables = 6;
constexpr int kLatitudeTables = 2;
constexpr int kRadiusTables = 5;
constexpr int kLongitudeRows = 64;
constexpr int kLatitudeRows = 5;
constexpr int kRadiusRows = 40;
constexpr int kNutationRows = 63;

extern const int kLongitudeCounts[kLongitudeTables];
extern const int kLatitudeCounts[kLatitudeTables];
extern const int kRadiusCounts[kRadiusTables];

extern const double kLongitude[kLongitudeTables][kLongitudeRows][3];
extern const double kLatitude[kLatitudeTables][kLatitudeRows][3];
extern const double kRadius[kRadiusTables][kRadiusRows][3];

// Multipliers of the five nutation arguments X0..X4, per row.
extern const int kNutationArguments[kNutationRows][5];
// Coefficients a, b (longitude) and c, d (obliquity), per row, in 0.0001".
extern const double kNutationCoefficients[kNutationRows][4];

}  // namespace solar_terms
