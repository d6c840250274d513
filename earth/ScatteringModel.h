// The atmospheric scattering model without the engine's materials: the
// constant block that the scattering programs receive, and the fog colours
// around the horizon evaluated on the processor from one precomputed
// reference ray. Every value that leaves here is finite.
#pragma once

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <array>
#include <vector>

// The tuning values one constant block is built from.
struct CScatteringSettings {
  float m_EarthRadius = 0.0f;
  float m_HeightFactor = 1.0f;
  float m_InnerRadiusFactor = 0.0f;
  float m_OuterRadiusFactor = 0.0f;
  float m_WaveLengths[3] = {0.0f, 0.0f, 0.0f};
  float m_G = 0.0f;
  float m_Kr = 0.0f;
  float m_Km = 0.0f;
  float m_ESun = 0.0f;
  float m_ScaleDepthRayleigh = 0.0f;
  float m_ScaleDepthMie = 0.0f;
  float m_RayleighExponent = 0.0f;
  float m_StartFadingHeight = 0.0f;
};

// One constant block: the objects' or the atmosphere's.
struct CScatteringBlock {
  float m_InvWaveLengths[3] = {0.0f, 0.0f, 0.0f};
  float m_G = 0.0f;
  float m_HeightParameters[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_RadiusValues[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // 1/outer, outer², inner, inner²
  float m_MieScale[3] = {0.0f, 0.0f, 0.0f};            // scale, depth, scale/depth
  float m_KrESun = 0.0f;
  float m_KmESun = 0.0f;
  float m_Kr4PI = 0.0f;
  float m_Km4PI = 0.0f;
  float m_RayleighScale[3] = {0.0f, 0.0f, 0.0f};  // depth, scale/depth, exponent
  float m_StartFadingHeight = 0.0f;
  float m_NightFogReduceFactor = 0.0f;
  float m_NightFogReduceLimit = 0.0f;
};

// 1/x, or 0 where that is not a finite number (x = 0).
float SafeReciprocal(float x);
// 1/λ⁴ (0 for a zero wavelength).
float InverseFourthPower(float waveLength);
// exp(−1/depth) for a positive scale depth, 0 otherwise.
float ScatteringStartDepth(float scaleDepth);
// The exponential fit of the optical depth for a cosine and an exponent.
float ScatteringScale(float cosine, float exponent);
// The Mie phase for the asymmetry g and the cosine of the scattering angle;
// finite for every g, |g| = 1 included.
float MiePhase(float g, float cosine);
float RayleighPhase(float cosine);

// Builds a block; the night fog values are left 0 (they are held apart).
CScatteringBlock BuildScatteringBlock(const CScatteringSettings& settings);

// The constants of the scattering programs, in location order.
constexpr int kScatteringConstantCount = 15;
struct CScatteringConstant {
  const char* m_Name = "";
  int m_Size = 0;
  float m_Values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
using CScatteringConstants = std::array<CScatteringConstant, kScatteringConstantCount>;
// The name of the constant at each location.
extern const char* const kScatteringConstantNames[kScatteringConstantCount];
// The order in which the locations are written.
extern const int kScatteringWriteOrder[kScatteringConstantCount];
CScatteringConstants GetScatteringConstants(const CScatteringBlock& block);

// The fog colours around the horizon. The held values are set by the
// owner; Precompute() builds the reference-ray tables from them, and
// ComputeColors() evaluates a camera position against those tables.
class CScatteringFog {
 public:
  static constexpr int kSampleCount = 9;
  static constexpr int kMaxSectors = 100;

  // N from a tuning value: truncated, at least 1, at most 100.
  static int SectorCountFromValue(float value);

  // Held values.
  float m_EarthRadius = 0.0f;
  float m_FogColorHeightFactor = 0.0f;
  int m_Sectors = 1;
  float m_InnerRadius = 0.0f;
  float m_OuterRadius = 0.0f;
  float m_ScaleDepthRayleigh = 0.0f;
  float m_ScaleDepthMie = 0.0f;
  float m_InvWaveLengths[3] = {0.0f, 0.0f, 0.0f};
  float m_Kr = 0.0f;
  float m_Km = 0.0f;
  float m_ESun = 0.0f;
  float m_G = 0.0f;
  float m_RayleighExponent = 0.0f;

  // Tables of the reference ray.
  float m_K[3] = {0.0f, 0.0f, 0.0f};
  float m_EyeRadius = 0.0f;
  float m_DegreesPerSector = 360.0f;
  float m_Scale = 0.0f;
  float m_ScaleOverDepthRayleigh = 0.0f;
  float m_ScaleOverDepthMie = 0.0f;
  float m_StartDepthRayleigh = 0.0f;
  float m_StartDepthMie = 0.0f;
  float m_G2 = 0.0f;
  float m_ESunKr[3] = {0.0f, 0.0f, 0.0f};
  float m_ESunKm = 0.0f;
  float m_StartAngle = 0.0f;
  float m_StartOffsetRayleigh = 0.0f;
  float m_StartOffsetMie = 0.0f;
  float m_SampleLength = 0.0f;
  float m_ScaledLength = 0.0f;
  std::vector<float> m_SampleHeight;
  std::vector<float> m_RayleighDepth;
  std::vector<float> m_MieDepth;
  std::vector<float> m_RayleighCameraScale;
  std::vector<float> m_MieCameraScale;

  void Precompute();
  // Fills the colours (one per sector, alpha 1, channels in [0, 1]) and the
  // start vector for a camera at that position and light from that
  // direction.
  void ComputeColors(const Ogre::Vector3& camera, const Ogre::Vector3& lightDirection);

  std::vector<Ogre::ColourValue> m_Colors;
  Ogre::Vector3 m_StartVector = Ogre::Vector3::ZERO;
};
