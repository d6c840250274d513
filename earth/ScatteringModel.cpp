/*
 * Two parts of the scattering model live here. BuildScatteringBlock turns the tuning settings into
 * a block, and GetScatteringConstants turns that block into named program constants.
 * CScatteringFog uses a reference ray to colour the horizon fog. Precompute samples that ray into
 * fixed-size tables. ComputeColors then sweeps the horizon in sectors and reuses those tables for
 * every sector, so the held values must be set before Precompute, and Precompute must run before
 * ComputeColors.
 */
#include "earth/ScatteringModel.h"

#include <OgreQuaternion.h>

#include <algorithm>
#include <cmath>

#include "Engine/util/SplinePath.h"
#include "earth/EffectConstants.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
// The Mie terms use this exponent in the scale function.
constexpr float kMieExponent = 0.75f;
// The smallest base of the Mie phase's denominator: keeps the phase finite
// when the asymmetry reaches ±1 and the ray looks straight along the light.
constexpr float kMinMieDenominator = 1.0e-6f;

// Multiplying by SafeReciprocal makes a zero or NaN denominator give 0 rather than inf or NaN,
// e.g. SafeDivide(3, 0) = 0.
float SafeDivide(float numerator, float denominator) {
  return FiniteOrZero(numerator * SafeReciprocal(denominator));
}

// acos of a ratio, the ratio held to [−1, 1] (a camera inside the eye
// sphere looks along the horizontal).
float SafeArcCos(float ratio) {
  // The NaN check is needed because std::max(NaN, −1) returns NaN and acos would pass it on. A
  // ratio of 1.2 clamps to 1 and gives angle 0.
  if (std::isnan(ratio)) return 0.0f;
  return std::acos(std::min(std::max(ratio, -1.0f), 1.0f));
}

// Ogre's angle-axis constructor expects a unit axis.
Ogre::Vector3 Rotated(const Ogre::Vector3& v, float radians, const Ogre::Vector3& axis) {
  return Ogre::Quaternion(Ogre::Radian(radians), axis) * v;
}

// Clamps one colour channel to [0, 1] and maps NaN to 0, because the clamp alone would keep NaN.
float Channel(float value) {
  if (std::isnan(value)) return 0.0f;
  return std::min(std::max(value, 0.0f), 1.0f);
}

}  // namespace

// Zero and NaN are caught before dividing. A tiny x whose reciprocal overflows still goes through
// FiniteOrZero.
float SafeReciprocal(float x) {
  if (x == 0.0f || std::isnan(x)) return 0.0f;
  return FiniteOrZero(1.0f / x);
}

// For example, λ = 0.5 gives λ⁴ = 0.0625, so the result is 16.
float InverseFourthPower(float waveLength) {
  return SafeReciprocal(waveLength * waveLength * waveLength * waveLength);
}

float ScatteringStartDepth(float scaleDepth) {
  if (!(scaleDepth > 0.0f)) return 0.0f;
  return FiniteOrZero(std::exp(-1.0f / scaleDepth));
}

// The polynomial is in x = 1 − cosine. fabs keeps pow defined for the fractional exponents, since
// a negative base would give NaN. For cosine = 1, p = 0.00287 and with exponent 0.75 the result is
// about 1.012.
float ScatteringScale(float cosine, float exponent) {
  const float x = 1.0f - cosine;
  const float p = std::fabs((((5.25f * x - 6.8f) * x + 3.83f) * x + 0.459f) * x - 0.00287f);
  return FiniteOrZero(std::exp(std::pow(p, exponent)));
}

// With g = 1 and cosine = 1 the base would be 0 and the numerator 0. The floor on the base turns
// that 0/0 into a phase of 0.
float MiePhase(float g, float cosine) {
  const float g2 = g * g;
  const float base = std::max(1.0f + g2 - 2.0f * g * cosine, kMinMieDenominator);
  return FiniteOrZero(1.5f * ((1.0f - g2) / (2.0f + g2)) * (1.0f + cosine * cosine) /
                      std::pow(base, 1.5f));
}

// The value is 1.5 along the light and 0.75 at right angles to it.
float RayleighPhase(float cosine) { return 0.75f * (1.0f + cosine * cosine); }

CScatteringBlock BuildScatteringBlock(const CScatteringSettings& s) {
  CScatteringBlock block;
  for (int c = 0; c < 3; ++c) block.m_InvWaveLengths[c] = InverseFourthPower(s.m_WaveLengths[c]);
  block.m_G = s.m_G;

  const float inner = s.m_InnerRadiusFactor * s.m_EarthRadius;
  const float outer = ((s.m_OuterRadiusFactor - 1.0f) * s.m_HeightFactor + 1.0f) * s.m_EarthRadius;
  const float scale = SafeReciprocal(outer - inner);

  block.m_HeightParameters[0] = s.m_EarthRadius;
  block.m_HeightParameters[1] = s.m_HeightFactor;
  block.m_RadiusValues[0] = SafeReciprocal(outer);
  block.m_RadiusValues[1] = outer * outer;
  block.m_RadiusValues[2] = inner;
  block.m_RadiusValues[3] = inner * inner;
  block.m_MieScale[0] = scale;
  block.m_MieScale[1] = s.m_ScaleDepthMie;
  block.m_MieScale[2] = SafeDivide(scale, s.m_ScaleDepthMie);

  block.m_KrESun = s.m_Kr * s.m_ESun;
  block.m_KmESun = s.m_Km * s.m_ESun;
  block.m_Kr4PI = s.m_Kr * 4.0f * kPi;
  block.m_Km4PI = s.m_Km * 4.0f * kPi;

  block.m_RayleighScale[0] = s.m_ScaleDepthRayleigh;
  block.m_RayleighScale[1] = SafeDivide(scale, s.m_ScaleDepthRayleigh);
  block.m_RayleighScale[2] = s.m_RayleighExponent;
  block.m_StartFadingHeight = s.m_StartFadingHeight;
  return block;
}

// The index into this list is the location. It must match the indices GetScatteringConstants
// passes to set.
const char* const kScatteringConstantNames[kScatteringConstantCount] = {
    "gtemp",          "two_g",           "g2_add1",           "v3InvWavelengthK4PI",
    "v3InvWavelengthKrESun", "KmESun",   "heightParameters",  "v4RadiusValues",
    "v3ScaleM",       "v3ScaleR",        "fStartDepthR",      "fStartDepthM",
    "fStartFadingHeight", "fNightFogReduceFactor", "fNightFogReduceLimit"};

// This order matches the location order except that location 11 (Mie start depth) is written
// before 10 (Rayleigh start depth).
const int kScatteringWriteOrder[kScatteringConstantCount] = {0, 1, 2,  3,  4,  5,  6, 7,
                                                             8, 9, 11, 10, 12, 13, 14};

// m_Size is the number of values given, from 1 to 4, and the unused slots stay 0. Locations 0 to 2
// are the g-only factors of MiePhase. For example, g = 0.5 gives 0.5, 1 and 1.25. Location 3 is
// the per-channel Rayleigh extinction plus the shared Mie extinction.
CScatteringConstants GetScatteringConstants(const CScatteringBlock& b) {
  CScatteringConstants constants;
  auto set = [&constants](int location, std::initializer_list<float> values) {
    CScatteringConstant& constant = constants[location];
    constant.m_Name = kScatteringConstantNames[location];
    constant.m_Size = static_cast<int>(values.size());
    int i = 0;
    for (float v : values) constant.m_Values[i++] = FiniteOrZero(v);
  };
  const float g = b.m_G, g2 = g * g;
  const float* w = b.m_InvWaveLengths;
  set(0, {1.5f * (1.0f - g2) / (2.0f + g2)});
  set(1, {2.0f * g});
  set(2, {g2 + 1.0f});
  set(3, {w[0] * b.m_Kr4PI + b.m_Km4PI, w[1] * b.m_Kr4PI + b.m_Km4PI, w[2] * b.m_Kr4PI + b.m_Km4PI});
  set(4, {w[0] * b.m_KrESun, w[1] * b.m_KrESun, w[2] * b.m_KrESun});
  set(5, {b.m_KmESun});
  set(6, {b.m_HeightParameters[0], b.m_HeightParameters[1], b.m_HeightParameters[2],
          b.m_HeightParameters[3]});
  set(7, {b.m_RadiusValues[0], b.m_RadiusValues[1], b.m_RadiusValues[2], b.m_RadiusValues[3]});
  set(8, {b.m_MieScale[0], b.m_MieScale[1], b.m_MieScale[2]});
  set(9, {b.m_RayleighScale[0], b.m_RayleighScale[1], b.m_RayleighScale[2]});
  // Both start depths come from the scale depths, as the fog integration
  // computes them.
  set(10, {ScatteringStartDepth(b.m_RayleighScale[0])});
  set(11, {ScatteringStartDepth(b.m_MieScale[1])});
  set(12, {b.m_StartFadingHeight});
  set(13, {b.m_NightFogReduceFactor});
  set(14, {b.m_NightFogReduceLimit});
  return constants;
}

// The check against kMaxSectors comes before the cast, so that huge floats are never converted to
// int. For example, NaN gives 1, 7.9 gives 7 and 250 gives 100.
int CScatteringFog::SectorCountFromValue(float value) {
  if (!(value >= 1.0f)) return 1;  // below 1, or not a number
  if (value >= static_cast<float>(kMaxSectors)) return kMaxSectors;
  return static_cast<int>(value);
}

void CScatteringFog::Precompute() {
  // The sector count is clamped here because the colour vector and the degree step are sized from
  // it.
  m_Sectors = std::min(std::max(m_Sectors, 1), kMaxSectors);
  for (int c = 0; c < 3; ++c)
    m_K[c] = FiniteOrZero(m_InvWaveLengths[c] * m_Kr * 4.0f * kPi + m_Km * 4.0f * kPi);
  m_EyeRadius = FiniteOrZero(m_EarthRadius * m_FogColorHeightFactor);
  // For example, 8 sectors give 45 degrees each.
  m_DegreesPerSector = 360.0f / static_cast<float>(m_Sectors);
  m_Colors.resize(static_cast<size_t>(m_Sectors));

  m_Scale = SafeReciprocal(m_OuterRadius - m_InnerRadius);
  m_ScaleOverDepthRayleigh = SafeDivide(m_Scale, m_ScaleDepthRayleigh);
  m_ScaleOverDepthMie = SafeDivide(m_Scale, m_ScaleDepthMie);
  m_StartDepthRayleigh = ScatteringStartDepth(m_ScaleDepthRayleigh);
  m_StartDepthMie = ScatteringStartDepth(m_ScaleDepthMie);
  m_G2 = m_G * m_G;
  for (int c = 0; c < 3; ++c) m_ESunKr[c] = FiniteOrZero(m_ESun * m_Kr * m_InvWaveLengths[c]);
  m_ESunKm = FiniteOrZero(m_ESun * m_Km);

  // assign rather than resize means that a second Precompute starts from zeroed tables of exactly
  // kSampleCount entries. That exact size is what ComputeColors checks for.
  m_SampleHeight.assign(kSampleCount, 0.0f);
  m_RayleighDepth.assign(kSampleCount, 0.0f);
  m_MieDepth.assign(kSampleCount, 0.0f);
  m_RayleighCameraScale.assign(kSampleCount, 0.0f);
  m_MieCameraScale.assign(kSampleCount, 0.0f);

  // The reference ray: from a camera at 1.5 outer radii to the horizon of
  // the eye sphere.
  const Ogre::Vector3 camera(1.5f * m_OuterRadius, 0.0f, 0.0f);
  // This is the angle from the vertical at which the eye sphere's horizon lies. For example, an
  // eye radius of 100 seen from 200 gives acos(0.5) = 60 degrees.
  const float theta = SafeArcCos(SafeDivide(m_EyeRadius, 1.5f * m_OuterRadius));
  const Ogre::Vector3 horizon = Rotated(Ogre::Vector3::UNIT_X, theta, GetPerpendicular(camera)) *
                                m_EyeRadius;
  const Ogre::Vector3 direction = (horizon - camera).normalisedCopy();

  // These are the coefficients of t² + b·t + c = 0 for the unit ray against the outer sphere. A
  // negative discriminant is clamped to 0, so a miss is treated as a tangent and the near and far
  // distances coincide.
  const float b = 2.0f * direction.dotProduct(camera);
  const float c = camera.squaredLength() - m_OuterRadius * m_OuterRadius;
  const float det = std::max(b * b - 4.0f * c, 0.0f);
  const float nearDistance = 0.5f * (-b - std::sqrt(det));
  const float farDistance = 0.5f * (-b + std::sqrt(det));
  const Ogre::Vector3 start = camera + direction * nearDistance;

  // start lies on the outer sphere, so dividing by the outer radius gives the cosine between the
  // ray and the vertical at entry.
  m_StartAngle = SafeDivide(direction.dotProduct(start), m_OuterRadius);
  m_StartOffsetRayleigh = FiniteOrZero(ScatteringScale(m_StartAngle, m_RayleighExponent) *
                                       m_ScaleDepthRayleigh * m_StartDepthRayleigh);
  m_StartOffsetMie = FiniteOrZero(ScatteringScale(m_StartAngle, kMieExponent) * m_ScaleDepthMie *
                                  m_StartDepthMie);

  // The chord is split into kSampleCount equal steps, and each sample sits at the midpoint j + 0.5
  // of its step.
  m_SampleLength = FiniteOrZero((farDistance - nearDistance) / static_cast<float>(kSampleCount));
  m_ScaledLength = FiniteOrZero(m_SampleLength * m_Scale);
  for (int j = 0; j < kSampleCount; ++j) {
    const Ogre::Vector3 sample = start + direction * (m_SampleLength * (j + 0.5f));
    const float height = sample.length();
    m_SampleHeight[j] = height;
    // This density factor is 1 at the inner radius and falls exponentially with height.
    m_RayleighDepth[j] =
        FiniteOrZero(std::exp((m_InnerRadius - height) * m_ScaleOverDepthRayleigh));
    m_MieDepth[j] = FiniteOrZero(std::exp((m_InnerRadius - height) * m_ScaleOverDepthMie));
    // This is the cosine between the ray and the vertical at the sample, used for the camera side
    // of the optical depth.
    const float cameraCosine = SafeDivide(direction.dotProduct(sample), height);
    m_RayleighCameraScale[j] =
        FiniteOrZero(ScatteringScale(cameraCosine, m_RayleighExponent) * m_ScaleDepthRayleigh);
    m_MieCameraScale[j] =
        FiniteOrZero(ScatteringScale(cameraCosine, kMieExponent) * m_ScaleDepthMie);
  }
}

// Every sector reuses the reference ray's heights, densities and camera scales. Only the light
// cosine is computed per sample. Without tables the sums stay 0 and each colour is black with
// alpha 1.
void CScatteringFog::ComputeColors(const Ogre::Vector3& camera,
                                   const Ogre::Vector3& lightDirection) {
  // The clamp is repeated because m_Sectors may have changed since Precompute, while
  // m_DegreesPerSector still holds the value Precompute computed.
  m_Colors.resize(static_cast<size_t>(std::min(std::max(m_Sectors, 1), kMaxSectors)));
  const bool tables = m_SampleHeight.size() == static_cast<size_t>(kSampleCount);

  const float cameraDistance = camera.length();
  const Ogre::Vector3 up = camera.normalisedCopy();
  const float theta = SafeArcCos(SafeDivide(m_EyeRadius, cameraDistance));
  m_StartVector = Rotated(up, theta, GetPerpendicular(camera)) * m_EyeRadius;

  const float c = camera.squaredLength() - m_OuterRadius * m_OuterRadius;
  for (size_t i = 0; i < m_Colors.size(); ++i) {
    // Sectors run in negative angles about the vertical. For example, 4 sectors lie at 0, −90,
    // −180 and −270 degrees.
    const float degrees = -static_cast<float>(i) * m_DegreesPerSector;
    const Ogre::Vector3 point =
        Rotated(m_StartVector, Ogre::Degree(degrees).valueRadians(), up);
    const Ogre::Vector3 direction = (point - camera).normalisedCopy();
    const float b = 2.0f * direction.dotProduct(camera);
    // Only the entry distance is taken from this ray. Its samples then advance by the reference
    // ray's sample length, not by this ray's own chord.
    const float nearDistance = 0.5f * (-b - std::sqrt(std::max(b * b - 4.0f * c, 0.0f)));

    float rayleighSum[3] = {0.0f, 0.0f, 0.0f};
    float mieSum[3] = {0.0f, 0.0f, 0.0f};
    if (tables) {
      for (int j = 0; j < kSampleCount; ++j) {
        const Ogre::Vector3 sample =
            camera + direction * nearDistance + direction * (m_SampleLength * (j + 0.5f));
        // The cosine divides by the reference ray's sample height, not by this sample's own
        // length.
        const float lightCosine = SafeDivide(lightDirection.dotProduct(sample), m_SampleHeight[j]);
        // The exponent adds the light and camera scale terms, weights them by density and adds the
        // start offset, all negated. The per-channel extinction K then scales it inside exp.
        const float scatterRayleigh =
            -((ScatteringScale(lightCosine, m_RayleighExponent) * m_ScaleDepthRayleigh +
               m_RayleighCameraScale[j]) *
                  m_RayleighDepth[j] +
              m_StartOffsetRayleigh);
        const float scatterMie =
            -((ScatteringScale(lightCosine, kMieExponent) * m_ScaleDepthMie + m_MieCameraScale[j]) *
                  m_MieDepth[j] +
              m_StartOffsetMie);
        for (int ch = 0; ch < 3; ++ch) {
          rayleighSum[ch] += std::exp(scatterRayleigh * m_K[ch]) * m_ScaledLength * m_RayleighDepth[j];
          mieSum[ch] += std::exp(scatterMie * m_K[ch]) * m_ScaledLength * m_MieDepth[j];
        }
      }
    }

    // The phases use the angle between the light and the direction from the horizon point back to
    // the camera.
    const Ogre::Vector3 toCamera = camera - point;
    const float cosine = SafeDivide(lightDirection.dotProduct(toCamera), toCamera.length());
    const float rayleighPhase = RayleighPhase(cosine);
    const float miePhase = MiePhase(m_G, cosine);
    float colour[3];
    for (int ch = 0; ch < 3; ++ch)
      colour[ch] = Channel(mieSum[ch] * m_ESun * m_Km * miePhase +
                           rayleighSum[ch] * m_ESun * m_Kr * m_InvWaveLengths[ch] * rayleighPhase);
    m_Colors[i] = Ogre::ColourValue(colour[0], colour[1], colour[2], 1.0f);
  }
}
