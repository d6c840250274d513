// The scattering model on its own: the constant block and the program
// constants made from it, the sector count, and the fog colours of the
// reference-ray integration, with tuning values from ordinary to absurd.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "earth/ScatteringModel.h"

namespace {

// The same globe radius as in the effect test, so that camera distances match.
constexpr float kRadius = 18531.689f;

// The settings of the atmosphere set with the default tuning values.
CScatteringSettings AtmosphereSettings() {
  // Height factor 1 leaves the outer radius factor 1.2 at full height. The other values are the
  // defaults the effect test expects the service to create.
  CScatteringSettings s;
  s.m_EarthRadius = kRadius;
  s.m_HeightFactor = 1.0f;
  s.m_InnerRadiusFactor = 0.95f;
  s.m_OuterRadiusFactor = 1.2f;
  s.m_WaveLengths[0] = 0.65f;
  s.m_WaveLengths[1] = 0.57f;
  s.m_WaveLengths[2] = 0.475f;
  s.m_G = -0.95f;
  s.m_Kr = 0.0025f;
  s.m_Km = 0.001f;
  s.m_ESun = 30.0f;
  s.m_ScaleDepthRayleigh = 0.25f;
  s.m_ScaleDepthMie = 0.1f;
  s.m_RayleighExponent = 0.5f;
  s.m_StartFadingHeight = 0.9f;
  return s;
}

// The fog inputs as the service holds them with the default tuning values.
CScatteringFog DefaultFog() {
  // The radii here are already multiplied by the Earth radius, and the wavelengths are given as
  // 1/λ⁴. For example, 0.65 gives about 1/0.1785 ≈ 5.60.
  CScatteringFog fog;
  fog.m_EarthRadius = kRadius;
  fog.m_FogColorHeightFactor = 1.01f;
  fog.m_Sectors = 100;
  fog.m_InnerRadius = 0.95f * kRadius;
  fog.m_OuterRadius = 1.2f * kRadius;
  fog.m_ScaleDepthRayleigh = 0.25f;
  fog.m_ScaleDepthMie = 0.1f;
  fog.m_InvWaveLengths[0] = 1.0f / std::pow(0.65f, 4.0f);
  fog.m_InvWaveLengths[1] = 1.0f / std::pow(0.57f, 4.0f);
  fog.m_InvWaveLengths[2] = 1.0f / std::pow(0.475f, 4.0f);
  fog.m_Kr = 0.0025f;
  fog.m_Km = 0.001f;
  fog.m_ESun = 30.0f;
  fog.m_G = -0.95f;
  fog.m_RayleighExponent = 0.5f;
  return fog;
}

// Only the first m_Size floats of each constant are checked; a one-float constant is checked at
// index 0 only.
void ExpectFiniteConstants(const CScatteringConstants& constants, const std::string& label) {
  for (const CScatteringConstant& c : constants)
    for (int i = 0; i < c.m_Size; ++i)
      EXPECT_TRUE(std::isfinite(c.m_Values[i])) << label << ": " << c.m_Name << "[" << i << "]";
}

void ExpectColoursInRange(const CScatteringFog& fog, const std::string& label) {
  // ASSERT ends this helper early, so a vector of the wrong length is never walked by sector.
  ASSERT_EQ(fog.m_Colors.size(), static_cast<size_t>(fog.m_Sectors)) << label;
  for (size_t i = 0; i < fog.m_Colors.size(); ++i) {
    const Ogre::ColourValue& c = fog.m_Colors[i];
    for (float channel : {c.r, c.g, c.b}) {
      EXPECT_TRUE(std::isfinite(channel)) << label << " sector " << i;
      EXPECT_GE(channel, 0.0f) << label << " sector " << i;
      EXPECT_LE(channel, 1.0f) << label << " sector " << i;
    }
    EXPECT_EQ(c.a, 1.0f) << label << " sector " << i;
  }
  // The start vector must be finite too, as it is computed alongside the colours.
  EXPECT_TRUE(std::isfinite(fog.m_StartVector.x) && std::isfinite(fog.m_StartVector.y) &&
              std::isfinite(fog.m_StartVector.z))
      << label;
}

// The mean of all three channels over all sectors; the day and night tests compare this single
// number.
float MeanBrightness(const std::vector<Ogre::ColourValue>& colours) {
  float sum = 0.0f;
  for (const Ogre::ColourValue& c : colours) sum += c.r + c.g + c.b;
  return sum / (3.0f * static_cast<float>(colours.size()));
}

float MeanBlueShare(const std::vector<Ogre::ColourValue>& colours) {
  float sum = 0.0f;
  // The denominator is floored at 1e-20, so a black sector counts as a blue share of 0 and not as
  // NaN.
  for (const Ogre::ColourValue& c : colours) sum += c.b / std::max(c.r + c.g + c.b, 1e-20f);
  return sum / static_cast<float>(colours.size());
}

// The value is truncated toward zero and then held in 1..100. So 0.99 becomes 1 and 99.99 becomes
// 99. NaN gives 1 and infinity gives 100.
TEST(ScatteringModelTest, SectorCountIsTruncatedAndHeldBetweenOneAndOneHundred) {
  const struct {
    float value;
    int sectors;
  } cases[] = {{0.0f, 1},    {-5.0f, 1},   {250.0f, 100}, {12.7f, 12},
               {100.0f, 100}, {1.0f, 1},   {0.99f, 1},    {99.99f, 99},
               {std::numeric_limits<float>::quiet_NaN(), 1},
               {std::numeric_limits<float>::infinity(), 100}};
  for (const auto& c : cases)
    EXPECT_EQ(CScatteringFog::SectorCountFromValue(c.value), c.sectors) << c.value;
}

// With height factor 0.3 the expected outer radius is 1.06 R, which equals 1 + (1.2 − 1) × 0.3.
// The inner radius stays at 0.95 R.
TEST(ScatteringModelTest, BlockHoldsRadiiScalesAndProductsOfItsSet) {
  CScatteringSettings settings = AtmosphereSettings();
  settings.m_HeightFactor = 0.3f;
  const CScatteringBlock b = BuildScatteringBlock(settings);
  const float outer = 1.06f * kRadius, inner = 0.95f * kRadius;
  // The radius slots in order: 1/outer, outer², inner, inner².
  EXPECT_NEAR(b.m_RadiusValues[0], 1.0f / outer, 1e-9f);
  EXPECT_NEAR(b.m_RadiusValues[1], outer * outer, outer * outer * 1e-5f);
  EXPECT_NEAR(b.m_RadiusValues[2], inner, inner * 1e-6f);
  EXPECT_NEAR(b.m_RadiusValues[3], inner * inner, inner * inner * 1e-5f);
  // Shell scale 1/(outer − inner). The Mie scale holds the scale, the depth 0.1 and scale/0.1. The
  // Rayleigh scale holds the depth 0.25, scale/0.25 and the exponent 0.5.
  const float scale = 1.0f / (outer - inner);
  EXPECT_NEAR(b.m_MieScale[0], scale, scale * 1e-4f);
  EXPECT_FLOAT_EQ(b.m_MieScale[1], 0.1f);
  EXPECT_NEAR(b.m_MieScale[2], scale / 0.1f, scale * 1e-3f);
  EXPECT_FLOAT_EQ(b.m_RayleighScale[0], 0.25f);
  EXPECT_NEAR(b.m_RayleighScale[1], scale / 0.25f, scale * 1e-3f);
  EXPECT_FLOAT_EQ(b.m_RayleighScale[2], 0.5f);
  EXPECT_FLOAT_EQ(b.m_HeightParameters[0], kRadius);
  EXPECT_FLOAT_EQ(b.m_HeightParameters[1], 0.3f);
  // The products with ESun 30: Kr gives 0.0025 × 30 = 0.075, and Km gives 0.001 × 30 = 0.03.
  EXPECT_FLOAT_EQ(b.m_KrESun, 0.075f);
  EXPECT_FLOAT_EQ(b.m_KmESun, 0.03f);
  EXPECT_NEAR(b.m_Kr4PI, 0.0025f * 4.0f * 3.14159265f, 1e-7f);
  EXPECT_NEAR(b.m_InvWaveLengths[2], 1.0f / std::pow(0.475f, 4.0f), 1e-4f);
}

TEST(ScatteringModelTest, ProgramConstantsFollowTheBlock) {
  CScatteringBlock b = BuildScatteringBlock(AtmosphereSettings());
  b.m_NightFogReduceFactor = 0.5f;
  b.m_NightFogReduceLimit = 0.4f;
  const CScatteringConstants c = GetScatteringConstants(b);
  const float g = -0.95f;
  EXPECT_STREQ(c[0].m_Name, "gtemp");
  // For g = -0.95: 1.5 × (1 − 0.9025) / 2.9025 ≈ 0.0504. The next two constants are 2g = -1.9 and
  // g² + 1 = 1.9025.
  EXPECT_NEAR(c[0].m_Values[0], 1.5f * (1 - g * g) / (2 + g * g), 1e-6f);
  EXPECT_FLOAT_EQ(c[1].m_Values[0], 2 * g);
  EXPECT_FLOAT_EQ(c[2].m_Values[0], g * g + 1);
  for (int ch = 0; ch < 3; ++ch) {
    // Each channel combines its 1/λ⁴ with the Rayleigh term, and with the Mie term where there is
    // one.
    EXPECT_FLOAT_EQ(c[3].m_Values[ch], b.m_InvWaveLengths[ch] * b.m_Kr4PI + b.m_Km4PI);
    EXPECT_FLOAT_EQ(c[4].m_Values[ch], b.m_InvWaveLengths[ch] * b.m_KrESun);
  }
  EXPECT_EQ(c[3].m_Size, 3);
  // "KmESun" is one float.
  EXPECT_STREQ(c[5].m_Name, "KmESun");
  EXPECT_EQ(c[5].m_Size, 1);
  EXPECT_FLOAT_EQ(c[5].m_Values[0], 0.03f);
  EXPECT_EQ(c[6].m_Size, 4);
  EXPECT_EQ(c[7].m_Size, 4);
  // Slot 12 carries StartFadingHeight 0.9. Slots 13 and 14 carry the night fog factor and limit
  // written into the block above.
  EXPECT_FLOAT_EQ(c[12].m_Values[0], 0.9f);
  EXPECT_FLOAT_EQ(c[13].m_Values[0], 0.5f);
  EXPECT_FLOAT_EQ(c[14].m_Values[0], 0.4f);
  // Every location is written once, the two start depths the other way round.
  std::vector<int> order(kScatteringWriteOrder, kScatteringWriteOrder + kScatteringConstantCount);
  // Comparing whole vectors checks both that every index appears exactly once and the order, in
  // which 11 is written before 10.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13, 14}));
}

// The program's start depths are exp(−1/depth). The Mie depth 0.1 gives exp(−10) ≈ 4.5e-5, and the
// Rayleigh depth 0.25 gives exp(−4) ≈ 0.018. The GT check rules out underflow to 0.
TEST(ScatteringModelTest, StartDepthConstantsEqualTheFogIntegrationsStartDepths) {
  const CScatteringConstants c = GetScatteringConstants(BuildScatteringBlock(AtmosphereSettings()));
  CScatteringFog fog = DefaultFog();
  fog.Precompute();
  EXPECT_STREQ(c[11].m_Name, "fStartDepthM");
  EXPECT_FLOAT_EQ(c[11].m_Values[0], fog.m_StartDepthMie);
  EXPECT_FLOAT_EQ(c[11].m_Values[0], std::exp(-1.0f / 0.1f));
  EXPECT_GT(c[11].m_Values[0], 0.0f);
  EXPECT_STREQ(c[10].m_Name, "fStartDepthR");
  EXPECT_FLOAT_EQ(c[10].m_Values[0], fog.m_StartDepthRayleigh);
  EXPECT_FLOAT_EQ(c[10].m_Values[0], std::exp(-1.0f / 0.25f));
}

TEST(ScatteringModelTest, MiePhaseStaysFiniteAtFullAsymmetry) {
  // At g = ±1 with cosine = g, 1 + g² − 2g·cos is 0 and 1 − g² is 0 too. The phase must still come
  // out finite and non-negative.
  for (float g : {-1.0f, 1.0f, -0.99999f, 0.99999f, 0.0f})
    for (float cosine : {-1.0f, 0.0f, 1.0f}) {
      const float phase = MiePhase(g, cosine);
      EXPECT_TRUE(std::isfinite(phase)) << g << " " << cosine;
      EXPECT_GE(phase, 0.0f) << g << " " << cosine;
    }
  // Away from the singular direction the phase is the usual one.
  const float g = -0.95f, cosine = 0.3f;
  // The reference phase written out, compared at a cosine well away from the zero denominator.
  const float expected = 1.5f * ((1 - g * g) / (2 + g * g)) * (1 + cosine * cosine) /
                         std::pow(1 + g * g - 2 * g * cosine, 1.5f);
  EXPECT_FLOAT_EQ(MiePhase(g, cosine), expected);
}

TEST(ScatteringModelTest, ScaleFunctionMatchesTheExponentialFit) {
  for (float cosine : {-1.0f, 0.0f, 0.5f, 1.0f})
    for (float exponent : {0.5f, 0.75f, 1.0f}) {
      // The fit is a quartic in x = 1 − cos, taken as an absolute value, raised to the exponent
      // and exponentiated. At cos = 1, x = 0, so p = 0.00287.
      const float x = 1 - cosine;
      const float p = std::fabs((((5.25f * x - 6.8f) * x + 3.83f) * x + 0.459f) * x - 0.00287f);
      EXPECT_FLOAT_EQ(ScatteringScale(cosine, exponent), std::exp(std::pow(p, exponent)));
    }
}

TEST(ScatteringModelTest, FogHasOneColourPerSectorAndTheStartVectorTouchesTheEyeSphere) {
  // Sector counts 1, 12 and 100 give 360, 30 and 3.6 degrees per sector.
  for (int sectors : {1, 12, 100}) {
    CScatteringFog fog = DefaultFog();
    fog.m_Sectors = sectors;
    fog.Precompute();
    const Ogre::Vector3 camera(0.3f * kRadius, -2.0f * kRadius, 1.1f * kRadius);
    fog.ComputeColors(camera, Ogre::Vector3::UNIT_Y);
    ASSERT_EQ(fog.m_Colors.size(), static_cast<size_t>(sectors));
    EXPECT_FLOAT_EQ(fog.m_DegreesPerSector, 360.0f / sectors);
    // The start vector lies on the eye sphere where a line from the camera
    // touches it: |T| = E and T·C = E².
    const float eye = kRadius * 1.01f;
    EXPECT_NEAR(fog.m_StartVector.length(), eye, eye * 1e-4f);
    EXPECT_NEAR(fog.m_StartVector.dotProduct(camera), eye * eye, eye * eye * 1e-3f);
    ExpectColoursInRange(fog, "sectors " + std::to_string(sectors));
  }
}

// A light along the camera's axis is symmetric about it, so all 24 sectors agree. A light across
// the axis must spread the blue channel by more than 1e-3.
TEST(ScatteringModelTest, LightAlongTheCameraAxisGivesTheSameColourInEverySector) {
  CScatteringFog fog = DefaultFog();
  fog.m_Sectors = 24;
  fog.Precompute();
  const Ogre::Vector3 camera(0.0f, 2.5f * kRadius, 0.0f);
  fog.ComputeColors(camera, Ogre::Vector3::UNIT_Y);
  for (size_t i = 1; i < fog.m_Colors.size(); ++i) {
    EXPECT_NEAR(fog.m_Colors[i].r, fog.m_Colors[0].r, 1e-4f) << i;
    EXPECT_NEAR(fog.m_Colors[i].b, fog.m_Colors[0].b, 1e-4f) << i;
  }
  // With the light across the axis the sectors differ.
  fog.ComputeColors(camera, Ogre::Vector3::UNIT_X);
  float spread = 0.0f;
  for (const Ogre::ColourValue& c : fog.m_Colors) spread = std::max(spread, std::fabs(c.b - fog.m_Colors[0].b));
  EXPECT_GT(spread, 1e-3f);
}

// The same fog is seen from 2.5 R above the lit pole and from 2.5 R above the dark pole. The day
// side must exceed 0.05 mean brightness and 1.3 times the night side, and have a larger blue
// share. Every day sector must also be bluer than red.
TEST(ScatteringModelTest, FogAboveTheDaySideIsBrighterAndBluerThanAboveTheNightSide) {
  CScatteringFog fog = DefaultFog();
  fog.Precompute();
  fog.ComputeColors(Ogre::Vector3(0.0f, 2.5f * kRadius, 0.0f), Ogre::Vector3::UNIT_Y);
  const std::vector<Ogre::ColourValue> day = fog.m_Colors;
  fog.ComputeColors(Ogre::Vector3(0.0f, -2.5f * kRadius, 0.0f), Ogre::Vector3::UNIT_Y);
  const std::vector<Ogre::ColourValue> night = fog.m_Colors;
  EXPECT_GT(MeanBrightness(day), 0.05f);
  EXPECT_GT(MeanBrightness(day), 1.3f * MeanBrightness(night));
  EXPECT_GT(MeanBlueShare(day), MeanBlueShare(night));
  for (const Ogre::ColourValue& c : day) EXPECT_GT(c.b, c.r);
}

TEST(ScatteringModelTest, AbsurdTuningNeverGivesNonFiniteConstantsOrColours) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* label;
    std::function<void(CScatteringSettings&, CScatteringFog&)> change;
  } cases[] = {
      {"defaults", [](CScatteringSettings&, CScatteringFog&) {}},
      {"g = 1", [](CScatteringSettings& s, CScatteringFog& f) { s.m_G = f.m_G = 1.0f; }},
      {"g = -1", [](CScatteringSettings& s, CScatteringFog& f) { s.m_G = f.m_G = -1.0f; }},
      {"zero shell",
       [](CScatteringSettings& s, CScatteringFog& f) {
         s.m_InnerRadiusFactor = s.m_OuterRadiusFactor = 1.0f;
         f.m_InnerRadius = f.m_OuterRadius = kRadius;
       }},
      {"zero radius",
       [](CScatteringSettings& s, CScatteringFog& f) {
         s.m_EarthRadius = 0.0f;
         f.m_EarthRadius = f.m_InnerRadius = f.m_OuterRadius = 0.0f;
       }},
      {"zero scale depths",
       [](CScatteringSettings& s, CScatteringFog& f) {
         s.m_ScaleDepthMie = s.m_ScaleDepthRayleigh = 0.0f;
         f.m_ScaleDepthMie = f.m_ScaleDepthRayleigh = 0.0f;
       }},
      {"negative scale depths",
       [](CScatteringSettings& s, CScatteringFog& f) {
         s.m_ScaleDepthMie = s.m_ScaleDepthRayleigh = -1e-6f;
         f.m_ScaleDepthMie = f.m_ScaleDepthRayleigh = -1e-6f;
       }},
      {"zero wavelengths",
       [](CScatteringSettings& s, CScatteringFog& f) {
         for (int c = 0; c < 3; ++c) s.m_WaveLengths[c] = 0.0f;
         // The fog takes InverseFourthPower(0) rather than 1/0, so this case tests the model's own
         // handling of a zero wavelength.
         for (int c = 0; c < 3; ++c) f.m_InvWaveLengths[c] = InverseFourthPower(0.0f);
       }},
      {"negative exponent",
       [](CScatteringSettings& s, CScatteringFog& f) { s.m_RayleighExponent = f.m_RayleighExponent = -3.0f; }},
      {"huge constants",
       [](CScatteringSettings& s, CScatteringFog& f) {
         s.m_Kr = s.m_Km = s.m_ESun = f.m_Kr = f.m_Km = f.m_ESun = 1e30f;
       }},
      {"infinite radius",
       [inf](CScatteringSettings& s, CScatteringFog& f) { s.m_EarthRadius = f.m_EarthRadius = inf; }},
      {"eye sphere beyond the shell",
       [](CScatteringSettings&, CScatteringFog& f) { f.m_FogColorHeightFactor = 100.0f; }},
  };
  // Cameras outside the shell, inside the globe at 0.5 R, and at the centre.
  const Ogre::Vector3 cameras[] = {Ogre::Vector3(0.0f, 2.5f * kRadius, 0.0f),
                                   Ogre::Vector3(0.0f, 0.5f * kRadius, 0.0f),  // inside
                                   Ogre::Vector3::ZERO};
  for (const auto& c : cases) {
    CScatteringSettings settings = AtmosphereSettings();
    CScatteringFog fog = DefaultFog();
    // Each case changes settings and fog alike, so the constants and the colours see the same
    // absurd input.
    c.change(settings, fog);
    ExpectFiniteConstants(GetScatteringConstants(BuildScatteringBlock(settings)), c.label);
    fog.Precompute();
    for (const Ogre::Vector3& camera : cameras)
      for (const Ogre::Vector3& light : {Ogre::Vector3::UNIT_Y, Ogre::Vector3::ZERO}) {
        fog.ComputeColors(camera, light);
        ExpectColoursInRange(fog, c.label);
      }
  }
}

}  // namespace
