/*
 * Turns a downloaded cloud-cover report into a layer of cloud particles over the globe. A weather
 * record is handed to a request filler, here a download on a worker thread; Update polls the
 * record's atomic state each frame, parses the report into a latitude and longitude cover grid,
 * and then either builds every cell's clusters or queues cluster additions and deletions.
 * ProcessQueues cross-fades those queued changes in batches and rebuilds one mesh of four-vertex
 * quads from all particles. Every shader constant is written to two cloned materials, a plain one
 * and a lit one, and the destructor drops the filler first so its thread is done before the record
 * is freed.
 */
#include "earth/environment/GeneratedClouds.h"

#include "earth/environment/ReportFields.h"
#include "earth/environment/WeatherService.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "Engine/Astro/AstroClock.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "app/FrameClock.h"
#include "app/net/HttpReader.h"
#include "earth/LightingEffect.h"
#include "platform/Random.h"
#include "shared/Format.h"

namespace {

// Resource group that holds the cloned materials and the generated meshes; the destructor destroys
// it.
const char* const kGroup = "Clouds";
// Up to this many deletions and this many additions are faded together, so a large change is
// spread over several fades.
constexpr int kBatch = 100;           // clusters added and removed per cross-fade
// A cell's cluster count is its cover times this, truncated: a cover of 0.5 gives 10 clusters and
// a cover of 0.04 gives none.
constexpr unsigned kClustersAtFull = 20;  // clusters of a cell at full cover

// One process-wide counter for the clusters' ids.
std::atomic<unsigned> g_NextClusterId{0};

// Scales plat::rand by 1/32767, so a result of 32767 maps to exactly 1.
float Rand01() { return static_cast<float>(plat::rand()) / 32767.0f; }

// Default time source for request timing; the steady clock does not jump when the wall clock is
// changed.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keeps empty fields: "a\tb\t" gives {"a", "b", ""}, and an empty line gives one empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

}  // namespace

// ---- CGeneratedClouds --------------------------------------------------------------------

CGeneratedClouds::CGeneratedClouds(Ogre::SceneManager* sceneManager, CLightingEffect* lighting)
    : CClouds(sceneManager, lighting), m_Now(SteadySeconds) {
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // Reused when it already exists, so the group is only created once.
  if (!groups.resourceGroupExists(kGroup)) groups.createResourceGroup(kGroup);
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // Two separate clones, so each variant holds its own constants and only the lit one is
  // registered with the lighting effect.
  const std::string plain = MakeUniqueName("GeneratedClouds");
  CloneMaterial("GeneratedClouds", plain, kGroup);
  m_PlainMaterial = materials.getByName(plain, Ogre::RGN_AUTODETECT);
  const std::string lit = MakeUniqueName("GeneratedClouds");
  CloneMaterial("GeneratedClouds", lit, kGroup);
  m_LitMaterial = materials.getByName(lit, Ogre::RGN_AUTODETECT);
  if (m_pLighting && m_LitMaterial) m_pLighting->AddMaterial(m_LitMaterial);
  // The cloud entity is attached to this node in BuildMesh, and Update sets the node's orientation
  // each frame.
  if (m_pSceneManager) m_pNode = m_pSceneManager->getRootSceneNode()->createChildSceneNode();
}

CGeneratedClouds::~CGeneratedClouds() {
  // The filler's thread ends before the record it may write goes.
  m_pFiller.reset();
  // The lit material is unregistered before it is removed from the material manager below.
  if (m_pLighting && m_LitMaterial) m_pLighting->RemoveMaterial(m_LitMaterial);
  DestroyMesh();
  if (m_pNode && m_pSceneManager) {
    m_pSceneManager->getRootSceneNode()->removeChild(m_pNode);
    m_pSceneManager->destroySceneNode(m_pNode);
  }
  m_pNode = nullptr;
  // Each material is unloaded and removed from the manager, and its pointer is reset even when it
  // was empty.
  for (Ogre::MaterialPtr* material : {&m_LitMaterial, &m_PlainMaterial}) {
    if (*material) {
      (*material)->unload();
      Ogre::MaterialManager::getSingleton().remove(*material);
    }
    material->reset();
  }
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  if (groups && groups->resourceGroupExists(kGroup)) groups->destroyResourceGroup(kGroup);
  // The buffer is freed with free because RequestWeather and the download allocate it with calloc
  // and malloc.
  if (m_pRequest) {
    std::free(m_pRequest->buffer);
    delete m_pRequest;
    m_pRequest = nullptr;
  }
}

// Replacing the filler destroys the previous one; for a download, that destructor cancels its
// reader and joins its thread.
void CGeneratedClouds::SetRequestFiller(std::unique_ptr<CRequestFiller> filler) { m_pFiller = std::move(filler); }

void CGeneratedClouds::SetMaterialConstant(const std::string& name, const Ogre::Vector4& value,
                                           const Ogre::MaterialPtr& material) {
  // Only the material's first pass receives the constant.
  SetPassConstant(FirstPass(material), name, value);
}

void CGeneratedClouds::SetMaterialConstant(const std::string& name, float value, const Ogre::MaterialPtr& material) {
  SetPassConstant(FirstPass(material), name, value);
}

void CGeneratedClouds::Init(TuningControl* tuning) {
  CClouds::Init(tuning);
  if (tuning) tuning->GetOrCreateParameter("Clouds.ScaleLimit.Min", 1.0f);
  // Keeps the current zoom when the limits change: the zoom is rebuilt from the old factor and
  // rescaled, so with limits 1 to 3 and a factor of 0.5 the zoom is 2, and new limits of 2 to 4
  // give a factor of 0.
  AddParameterLink("Clouds.ScaleLimit.Min", "Clouds.ScaleLimit.Max", [this](float min, float max) {
    const float zoom = m_ZoomMin + m_ZoomFactor * (m_ZoomMax - m_ZoomMin);
    m_ZoomMin = min;
    m_ZoomMax = max;
    SetScale(zoom);
  });
  const float sizeX = GetParameter("Clouds.Particles.SizeX", 700.0f);
  const float sizeY = GetParameter("Clouds.Particles.SizeY", 700.0f);
  m_AtlasCell = GetParameter("Clouds.TCRange", 0.3333333f);
  m_ParticleAlpha = GetParameter("Clouds.Particles.Alpha", 0.05f);
  // Clusters are centred on a sphere of this radius, the earth radius plus the cloud altitude.
  m_ShellRadius = GetParameter("Clouds.Altitude", 700.0f) + GetParameter("EarthRadius", 0.0f);
  m_ClusterAltitudeSpread = GetParameter("Clouds.CloudAltVariation", 150.0f);
  m_ParticleAltitudeSpread = GetParameter("Clouds.PartAltVariation", 0.0f);
  m_SpreadX = GetParameter("Clouds.Particles.DisplX", 2.0f);
  m_SpreadY = GetParameter("Clouds.Particles.DisplY", 2.0f);
  const float perCluster = GetParameter("Clouds.ParticlesPerCloud", 20.0f);
  // A zero or negative count gives clusters with no particles; a fraction is truncated, so 20.7
  // gives 20.
  m_ParticlesPerCluster = perCluster > 0.0f ? static_cast<unsigned>(perCluster) : 0u;
  const float rotation = GetParameter("Clouds.Particles.RotationSpeed", 0.03f);
  // The same values go to both materials, so switching to scattering changes nothing else.
  for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial}) {
    SetMaterialConstant("particleSize", Ogre::Vector4(sizeX, sizeY, 0.0f, 0.0f), material);
    SetMaterialConstant("tcRange", m_AtlasCell, material);
    SetMaterialConstant("particleAlpha", m_ParticleAlpha * m_ZoomFactor, material);
    SetMaterialConstant("rotationSpeed", rotation, material);
  }
  AddParameterLink("Clouds.Modifier.Frequency", "Clouds.Modifier.Strength.x", "Clouds.Modifier.Strength.y",
                   "Clouds.Modifier.Strength.z", [this](float frequency, float x, float y, float z) {
                     m_NoiseRotation.SetTimeFrequency(frequency, frequency, frequency);
                     m_NoiseRotation.SetStrength(x, y, z);
                     // Noise rotation runs only when at least one of its three axis flags is set
                     // after the new strength is applied.
                     m_NoiseRotation.m_Enabled = m_NoiseRotation.m_AxisEnabled[0] ||
                                                 m_NoiseRotation.m_AxisEnabled[1] || m_NoiseRotation.m_AxisEnabled[2];
                   });
  if (tuning) tuning->GetOrCreateParameter("Atmosphere.CloudsHeightFactor", 1.0f);
  AddParameterLink("EarthRadius", "Atmosphere.CloudsHeightFactor",
                   [this](float radius, float factor) { SetHeightParameters(radius, factor); });
  AddParameterLink("Clouds.Color.r", "Clouds.Color.g", "Clouds.Color.b",
                   [this](float r, float g, float b) { SetTintColour(r, g, b); });
  // The first weather request is made as soon as the clouds are set up.
  RequestWeather();
}

// The first call creates the record. Later calls do nothing while a download is pending, or while
// less than the shorter of the update interval and the retry time has passed since the last
// request.
void CGeneratedClouds::RequestWeather() {
  const double now = m_Now();
  if (!m_pRequest) {
    m_pRequest = new WeatherRequest;
  } else if (m_pRequest->state.load(std::memory_order_acquire) == WeatherRequest::kPending ||
             now - m_LastRequestTime < std::min(m_UpdateInterval, m_RetryTime)) {
    return;
  }
  std::free(m_pRequest->buffer);
  // A one-byte zeroed buffer stands for an empty report until the filler stores a body.
  m_pRequest->buffer = static_cast<char*>(std::calloc(1, 1));
  m_pRequest->size = 0;
  // The record is set to pending before the filler starts, so only the filler's own store of ready
  // or failed can end the request.
  m_pRequest->state.store(WeatherRequest::kPending, std::memory_order_release);
  m_RequestPending = true;
  // Re-enables automatic updates, so a call after Update has given up starts them again.
  m_AutomaticUpdates = true;
  m_LastRequestTime = now;
  LogLine("Updating weather info.");
  if (m_pFiller) m_pFiller->Start(m_pRequest);
}

// Returns false and leaves the grid unchanged unless the first line is a time stamp. Each later
// line needs at least six tab-separated fields; fields 0, 1 and 3 hold the latitude, longitude and
// cover percent.
bool CGeneratedClouds::ParseReport(const char* text) {
  using report_fields::Field;
  const std::string report = text ? text : "";
  size_t end = report.find('\n');
  std::string first = report.substr(0, end);
  if (!first.empty() && first.back() == '\r') first.pop_back();
  if (!report_fields::IsTimeStamp(first)) return false;
  // The first bad lines are logged one by one, the rest counted in one line.
  size_t badLines = 0;
  auto logBad = [&badLines](const char* why, const std::string& line) {
    if (badLines++ < report_fields::kLoggedLines)
      LogLine(FormatString("%s: %s%s", __PRETTY_FUNCTION__, why, report_fields::LoggedLine(line).c_str()));
  };
  // Stops when no newline is left or when the newline is the last character, so a trailing newline
  // adds no empty line.
  while (end != std::string::npos && end + 1 < report.size()) {
    const size_t start = end + 1;
    end = report.find('\n', start);
    std::string line = report.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() < 6) {
      logBad("", line);
      continue;
    }
    int latitude = 0, longitude = 0;
    double percent = 0.0;
    if (report_fields::ReadInteger(fields[0], latitude) == Field::kRefused ||
        report_fields::ReadInteger(fields[1], longitude) == Field::kRefused ||
        report_fields::ReadDecimal(fields[3], percent) == Field::kRefused) {
      logBad("not a number: ", line);
      continue;
    }
    // In 64 bits: a latitude or longitude near the ends of an int does not
    // wrap into the grid.
    const long long cell = static_cast<long long>(m_CellSize);
    // With a cell size of 15, latitude 10 gives row (10 + 90) / 15 = 6 and longitude 0 gives
    // column 180 / 15 - 1 = 11.
    const long long row = (latitude + 90LL) / cell;
    const long long column = (longitude + 180LL) / cell - 1;
    // Points outside the grid (among them every longitude from -180 to
    // -166, whose column is -1) have no place in it.
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns) {
      logBad("outside the grid: ", line);
      continue;
    }
    // Percent becomes a fraction clamped to 0..1; a later line for the same cell overwrites an
    // earlier one.
    m_Cover[row][column] = std::clamp(static_cast<float>(percent / 100.0), 0.0f, 1.0f);
  }
  if (badLines > report_fields::kLoggedLines)
    LogLine(FormatString("%s: %zu more lines skipped.", __PRETTY_FUNCTION__, badLines - report_fields::kLoggedLines));
  // Each pole row takes column 11's value across all its columns, so the cover is uniform along
  // both polar rows.
  for (int c = 0; c < kColumns; ++c) {
    m_Cover[0][c] = m_Cover[0][11];
    m_Cover[kRows - 1][c] = m_Cover[kRows - 1][11];
  }
  return true;
}

// Handles a finished request once, schedules the next request, runs the cross-fade queues, then
// updates the node's rotation and the materials' time.
void CGeneratedClouds::Update(float /*time*/) {
  const float delta = g_pFrameClock ? g_pFrameClock->Delta : 0.0f;
  if (m_pRequest) {
    bool handled = false;
    const int state = m_pRequest->state.load(std::memory_order_acquire);
    // m_RequestPending makes sure a finished record is handled only once, on the first frame that
    // sees it.
    if (m_RequestPending && state != WeatherRequest::kPending) {
      handled = true;
      m_LastReportUsable = state != WeatherRequest::kFailed;
      // Set for any report that was not a failed download, even one that then fails to parse.
      if (state != WeatherRequest::kFailed) m_ReportReceived = true;
      m_RequestPending = false;
      if (state == WeatherRequest::kFailed) {
        LogLine("Weather update failed.");
        ++m_Failures;
      } else if (!ParseReport(m_pRequest->buffer)) {
        m_LastReportUsable = false;
        return;
      } else {
        m_Failures = 0;
        // The first usable report builds every cell; later reports only queue changes against the
        // existing cells.
        if (m_Cells.empty())
          GenerateClouds();
        else
          UpdateClouds();
      }
    }
    // After m_MaxFailures failed downloads in a row, automatic requests stop until RequestWeather
    // is called again.
    if (handled && m_Failures >= m_MaxFailures && m_AutomaticUpdates) {
      LogLine("Giving up.");
      m_AutomaticUpdates = false;
      m_LastRequestTime = 0.0;
    }
    if (!m_RequestPending && m_AutomaticUpdates) {
      const double since = m_Now() - m_LastRequestTime;
      // After a usable report the next request waits for the update interval; otherwise it waits
      // for the retry time.
      if (since > (m_LastReportUsable ? m_UpdateInterval : m_RetryTime)) RequestWeather();
    }
  }
  ProcessQueues();
  // Frame time is scaled by the clock's speed, the same as the cross-fade in ProcessQueues.
  AdvanceLag(delta * m_Clock.m_Speed);
  if (m_pNode) {
    m_pNode->setOrientation(m_LagRotation);
    m_NoiseRotation.Apply(m_pNode);
  }
  const float time = m_Clock.GetElapsed();
  for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial}) SetMaterialConstant("time", time, material);
}

// Bilinear lookup in the cover grid. With a cell size of 15, latitude 10 and longitude 7.5 give y
// = 6.667 and x = 12.5, so it blends rows 6 and 7 with weights 0.333 and 0.667 and columns 12 and
// 13 equally.
float CGeneratedClouds::SampleCover(float latitude, float longitude) const {
  const float y = (latitude + 90.0f) / m_CellSize, x = (longitude + 180.0f) / m_CellSize;
  const float fy0 = std::floor(y), fx0 = std::floor(x);
  // Rows beyond the poles and longitudes past a full turn stay on the grid.
  const int row = std::clamp(static_cast<int>(fy0), 0, kRows - 1);
  // Wraps columns both ways, so -1 becomes kColumns - 1, and the last column blends with column 0.
  const int column = ((static_cast<int>(fx0) % kColumns) + kColumns) % kColumns;
  const float fy = y - fy0, fx = x - fx0;
  const int nextColumn = column >= kColumns - 1 ? 0 : column + 1;
  // The top row blends with itself instead of reading past the grid.
  const int nextRow = row >= kRows - 1 ? row : row + 1;
  return ((1 - fx) * m_Cover[row][column] + fx * m_Cover[row][nextColumn]) * (1 - fy) +
         ((1 - fx) * m_Cover[nextRow][column] + fx * m_Cover[nextRow][nextColumn]) * fy;
}

// Box-Muller transform. u1 is kept between 0.0001 and 0.9999 so the log never sees zero, which
// limits the result to about ±4.29.
float CGeneratedClouds::GaussianRandom() {
  const float u1 = Rand01() * 0.9998f + 0.0001f;
  const float u2 = Rand01();
  return std::sqrt(-2.0f * std::log(u1)) * std::cos(2.0f * static_cast<float>(M_PI) * u2);
}

void CGeneratedClouds::AddCloud(float latitude, float longitude, CCell& cell, float fade) {
  // k runs from 0.3 at no cover to 1.0 at full cover and scales both the particle count and the
  // spread. With 20 particles per cluster and a cover of 0.5, k is 0.65 and the cluster gets 13
  // particles.
  const float k = cell.cover * 0.7f + 0.3f;
  const int n = static_cast<int>(static_cast<float>(m_ParticlesPerCluster) * k);
  CCluster cluster;
  // Ids come from one counter for every instance, so a cell index and an id together name one
  // cluster.
  cluster.id = g_NextClusterId++;
  const float clusterRadius = GaussianRandom() * m_ClusterAltitudeSpread + m_ShellRadius;
  // Atlas cells per side: a tcRange of 0.3333 gives 3, so u and v are each one of 0, 0.333 and
  // 0.667.
  const int m = m_AtlasCell > 0.0f ? std::max(1, static_cast<int>(1.0f / m_AtlasCell)) : 1;
  cluster.particles.reserve(std::max(n, 0));
  for (int i = 0; i < n; ++i) {
    CParticle p;
    const float lat = GaussianRandom() * m_SpreadY * k + latitude;
    // The longitude spread is divided by the cosine of the latitude, which widens it toward the
    // poles.
    const float lon = GaussianRandom() * m_SpreadX * k / std::cos(Ogre::Degree(lat).valueRadians()) + longitude;
    // Each particle's radius is uniform within plus or minus the particle spread around the
    // cluster's Gaussian-placed radius.
    const float radius = Rand01() * 2.0f * m_ParticleAltitudeSpread - m_ParticleAltitudeSpread + clusterRadius;
    LatLongToSpherePoint(p.position, lat, radius, lon);
    // A fade of 1 makes the cluster visible at once; 0 hides it until ProcessQueues fades it in.
    p.alpha = fade;
    p.u = static_cast<float>(plat::rand() % m) * m_AtlasCell;
    p.v = static_cast<float>(plat::rand() % m) * m_AtlasCell;
    // Height and width factors run from 0.75 to 1.25, and spin runs from -1 to 1.
    p.height = Rand01() * 0.5f + 0.75f;
    p.width = Rand01() * 0.5f + 0.75f;
    p.spin = Rand01() * 2.0f - 1.0f;
    cluster.particles.push_back(p);
  }
  cell.clusters.push_back(std::move(cluster));
}

// Discards all clusters and queues and rebuilds the cells from the current grid. Does nothing
// until a report has been received.
void CGeneratedClouds::GenerateClouds() {
  if (!m_ReportReceived) return;
  m_Cells.clear();
  m_PendingDeletions.clear();
  m_PendingAdditions.clear();
  m_FadingOut.clear();
  m_FadingIn.clear();
  // Bands start one band above the south pole and stop before 90, so no band is centred on a pole.
  for (float lat = -90.0f + m_Band; lat < 90.0f; lat += m_Band) {
    // Fewer cells are made where the latitude circle is shorter. With a band of 10, latitude 0
    // gives 36 cells 10 degrees wide, and latitude 60 gives floor(360 / 20) = 18 cells 20 degrees
    // wide.
    const int n = static_cast<int>(std::floor(360.0f / (m_Band / std::cos(Ogre::Degree(lat).valueRadians()))));
    if (n <= 0) continue;
    const float width = 360.0f / static_cast<float>(n);
    for (int i = 0;; ++i) {
      const float lon = -180.0f + width * static_cast<float>(i);
      // The last cell in a band starts more than half a band before 180.
      if (!(lon < 180.0f - m_Band / 2.0f)) break;
      CCell cell;
      cell.latitude = lat;
      cell.longitude = lon;
      cell.cover = SampleCover(lat, lon);
      const unsigned count = static_cast<unsigned>(std::max(0.0f, cell.cover) * kClustersAtFull);
      for (unsigned c = 0; c < count; ++c) {
        const float g1 = GaussianRandom(), g2 = GaussianRandom();
        AddCloud(lat + g2 * m_Band * 0.5f, lon + g1 * m_Band * 0.5f, cell, 1.0f);
      }
      m_Cells.push_back(std::move(cell));
    }
  }
  LogLine(FormatString("%s: %lu particles.", __PRETTY_FUNCTION__, static_cast<unsigned long>(CountParticles())));
  BuildMesh();
}

// Compares each cell's cluster count with its new target and queues the difference; nothing
// changes visibly until ProcessQueues handles the queues. The queues are not cleared first, so
// changes from earlier reports still pending are kept.
void CGeneratedClouds::UpdateClouds() {
  if (!m_ReportReceived) return;
  for (size_t index = 0; index < m_Cells.size(); ++index) {
    CCell& cell = m_Cells[index];
    const float cover = SampleCover(cell.latitude, cell.longitude);
    const unsigned target = static_cast<unsigned>(std::max(0.0f, cover) * kClustersAtFull);
    const unsigned current = static_cast<unsigned>(cell.clusters.size());
    const int cellIndex = static_cast<int>(index);
    for (unsigned k = target; k < current; ++k) {
      // Picks the first cluster of the cell not already queued for deletion, falling back to the
      // last cluster when every one is queued.
      unsigned chosen = cell.clusters.back().id;
      for (const CCluster& cluster : cell.clusters) {
        if (std::find(m_PendingDeletions.begin(), m_PendingDeletions.end(), ClusterRef(cellIndex, cluster.id)) ==
            m_PendingDeletions.end()) {
          chosen = cluster.id;
          break;
        }
      }
      m_PendingDeletions.emplace_back(cellIndex, chosen);
    }
    for (unsigned k = current; k < target; ++k) m_PendingAdditions.push_back(cellIndex);
    // The cover is updated now, although the cluster count follows over later fades.
    cell.cover = cover;
  }
  // Fisher-Yates on the platform generator.
  auto shuffle = [](auto& list) {
    for (size_t i = list.size(); i > 1; --i) std::swap(list[i - 1], list[static_cast<size_t>(plat::rand()) % i]);
  };
  // Shuffling spreads each batch over the globe instead of taking cells in grid order.
  shuffle(m_PendingAdditions);
  shuffle(m_PendingDeletions);
  LogLine(FormatString("%s: Need to add %lu and delete %lu clouds.", __PRETTY_FUNCTION__,
                       static_cast<unsigned long>(m_PendingAdditions.size()),
                       static_cast<unsigned long>(m_PendingDeletions.size())));
}

// Cross-fades one batch at a time: alpha follows m_CrossFade as it drops from 1 to 0 over one
// clock second at speed 1. When it reaches zero, faded-in clusters become fully opaque, faded-out
// ones are erased, and the next batch starts.
void CGeneratedClouds::ProcessQueues() {
  auto findCluster = [this](const ClusterRef& ref) -> CCluster* {
    if (ref.first < 0 || static_cast<size_t>(ref.first) >= m_Cells.size()) return nullptr;
    for (CCluster& cluster : m_Cells[static_cast<size_t>(ref.first)].clusters)
      if (cluster.id == ref.second) return &cluster;
    return nullptr;
  };
  // Taken before any change, so the frame that starts the first batch skips the rebuild; its new
  // clusters have alpha 0, and the next frame rebuilds with them.
  const bool changed = !m_FadingIn.empty() || !m_FadingOut.empty();
  for (const ClusterRef& ref : m_FadingIn)
    if (CCluster* cluster = findCluster(ref))
      for (CParticle& p : cluster->particles) p.alpha = std::max(0.0f, 1.0f - m_CrossFade);
  for (const ClusterRef& ref : m_FadingOut)
    if (CCluster* cluster = findCluster(ref))
      for (CParticle& p : cluster->particles) p.alpha = m_CrossFade;

  m_CrossFade -= (g_pFrameClock ? g_pFrameClock->Delta : 0.0f) * m_Clock.m_Speed;
  if (m_CrossFade <= 0.0f) {
    if (!m_FadingIn.empty() || !m_FadingOut.empty()) {
      LogLine(FormatString("%s: Added %lu, going to delete %lu clouds.", __PRETTY_FUNCTION__,
                           static_cast<unsigned long>(m_FadingIn.size()),
                           static_cast<unsigned long>(m_FadingOut.size())));
      // The clusters faded in end fully visible: the frame's own fade was
      // taken before this frame's time passed.
      for (const ClusterRef& ref : m_FadingIn)
        if (CCluster* cluster = findCluster(ref))
          for (CParticle& p : cluster->particles) p.alpha = 1.0f;
      for (const ClusterRef& ref : m_FadingOut) {
        // A reference to a cell that no longer exists is skipped; removal goes by id, so an id
        // already gone removes nothing.
        if (ref.first < 0 || static_cast<size_t>(ref.first) >= m_Cells.size()) continue;
        std::vector<CCluster>& clusters = m_Cells[static_cast<size_t>(ref.first)].clusters;
        clusters.erase(std::remove_if(clusters.begin(), clusters.end(),
                                      [&ref](const CCluster& c) { return c.id == ref.second; }),
                       clusters.end());
      }
      m_FadingIn.clear();
      m_FadingOut.clear();
      if (m_PendingAdditions.empty() && m_PendingDeletions.empty())
        LogLine(FormatString("%s: Finished. %lu particles.", __PRETTY_FUNCTION__,
                             static_cast<unsigned long>(CountParticles())));
    }
  }
  if (m_FadingIn.empty() && m_FadingOut.empty() && (!m_PendingAdditions.empty() || !m_PendingDeletions.empty())) {
    // Up to kBatch deletions are moved from the front of the shuffled queue into the fading-out
    // list.
    const size_t deletions = std::min<size_t>(kBatch, m_PendingDeletions.size());
    m_FadingOut.assign(m_PendingDeletions.begin(), m_PendingDeletions.begin() + static_cast<long>(deletions));
    m_PendingDeletions.erase(m_PendingDeletions.begin(), m_PendingDeletions.begin() + static_cast<long>(deletions));
    const size_t additions = std::min<size_t>(kBatch, m_PendingAdditions.size());
    for (size_t i = 0; i < additions; ++i) {
      const int index = m_PendingAdditions[i];
      if (index < 0 || static_cast<size_t>(index) >= m_Cells.size()) continue;
      CCell& cell = m_Cells[static_cast<size_t>(index)];
      const float g1 = GaussianRandom(), g2 = GaussianRandom();
      // New clusters start with alpha 0 and are recorded by their new id so this batch fades them
      // in.
      AddCloud(cell.latitude + g1 * m_Band * 0.5f, cell.longitude + g2 * m_Band * 0.5f, cell, 0.0f);
      m_FadingIn.emplace_back(index, cell.clusters.back().id);
    }
    m_PendingAdditions.erase(m_PendingAdditions.begin(), m_PendingAdditions.begin() + static_cast<long>(additions));
    // Restarting at 1 sets the new batch fully to its starting alphas on the next frame.
    m_CrossFade = 1.0f;
  }
  if (changed) BuildMesh();
}

size_t CGeneratedClouds::CountParticles() const {
  size_t total = 0;
  for (const CCell& cell : m_Cells)
    for (const CCluster& cluster : cell.clusters) total += cluster.particles.size();
  return total;
}

std::string CGeneratedClouds::CurrentMaterialName() const {
  const Ogre::MaterialPtr& material = m_Lit ? m_LitMaterial : m_PlainMaterial;
  // The base material's name is used when the chosen clone does not exist.
  return material ? material->getName() : std::string("GeneratedClouds");
}

// Each particle becomes four vertices of 12 floats: position and alpha, atlas u and v with the
// corner offset, then spin, width, height and p.zero. Six indices per particle form two triangles.
// With no particles or no scene manager it returns before touching the current mesh.
void CGeneratedClouds::BuildMesh() {
  const size_t total = CountParticles();
  if (total == 0 || !m_pSceneManager) return;
  // 32-bit indices: six per particle must stay below their range.
  if (total * 6 > std::numeric_limits<uint32_t>::max()) return;
  DestroyMesh();
  const std::string name = MakeUniqueName("Clouds");
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, kGroup);
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = total * 4;
  Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
  decl->addElement(0, 0, Ogre::VET_FLOAT4, Ogre::VES_POSITION);
  decl->addElement(0, 16, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 0);
  decl->addElement(0, 32, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 1);
  Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
  Ogre::HardwareVertexBufferSharedPtr vertices =
      buffers.createVertexBuffer(48, total * 4, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  sub->vertexData->vertexBufferBinding->setBinding(0, vertices);
  Ogre::HardwareIndexBufferSharedPtr indices = buffers.createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_32BIT, total * 6, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  sub->indexData->indexBuffer = indices;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = total * 6;

  Ogre::AxisAlignedBox box;
  const float r = m_AtlasCell;
  {
    // Both buffers are locked with discard and filled in one pass, cell by cell and cluster by
    // cluster.
    auto* v = static_cast<float*>(vertices->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    auto* idx = static_cast<uint32_t*>(indices->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    uint32_t b = 0;
    for (const CCell& cell : m_Cells) {
      for (const CCluster& cluster : cell.clusters) {
        for (const CParticle& p : cluster.particles) {
          const float w = p.width, h = p.height;
          // Corners go counter-clockwise from bottom left; each pairs the atlas corner within one
          // cell of size r with an offset of half the particle's width and height.
          const float corners[4][4] = {{p.u, p.v, -w / 2, -h / 2},
                                       {p.u + r, p.v, w / 2, -h / 2},
                                       {p.u + r, p.v + r, w / 2, h / 2},
                                       {p.u, p.v + r, -w / 2, h / 2}};
          for (const auto& corner : corners) {
            const float vertex[12] = {p.position.x, p.position.y, p.position.z, p.alpha,
                                      corner[0],    corner[1],    corner[2],    corner[3],
                                      p.spin,       p.width,      p.height,     p.zero};
            std::memcpy(v, vertex, sizeof(vertex));
            v += 12;
          }
          // Triangles b, b+1, b+2 and b, b+2, b+3 cover the particle's quad.
          const uint32_t quad[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
          std::memcpy(idx, quad, sizeof(quad));
          idx += 6;
          b += 4;
          // The bounds hold particle centres only, not the quads' extent.
          box.merge(p.position);
        }
      }
    }
    indices->unlock();
    vertices->unlock();
  }
  mesh->_setBounds(box, true);
  sub->setMaterialName(CurrentMaterialName(), Ogre::RGN_AUTODETECT);
  mesh->load();
  m_pEntity = m_pSceneManager->createEntity(name, name, kGroup);
  // Render queue group 60 for the cloud entity.
  m_pEntity->setRenderQueueGroup(60);
  // A new entity takes the visibility last set through SetVisible.
  m_pEntity->setVisible(m_Visible);
  if (m_pNode) m_pNode->attachObject(m_pEntity);
}

void CGeneratedClouds::DestroyMesh() {
  if (!m_pEntity || !m_pSceneManager) return;
  // The mesh is kept so it can be removed from the manager once its entity is gone.
  Ogre::MeshPtr mesh = m_pEntity->getMesh();
  if (m_pEntity->isAttached()) m_pEntity->detachFromParent();
  m_pSceneManager->destroyEntity(m_pEntity);
  m_pEntity = nullptr;
  if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
}

void CGeneratedClouds::SetScale(float zoom) {
  const float span = m_ZoomMax - m_ZoomMin;
  // Maps the zoom linearly between the limits and clamps it: limits 1 to 3 and a zoom of 2 give
  // 0.5, which halves the particle alpha. With equal limits the factor is 1 below the minimum and
  // 0 otherwise.
  const float t = span != 0.0f ? (zoom - m_ZoomMin) / span : (zoom < m_ZoomMin ? 1.0f : 0.0f);
  m_ZoomFactor = std::clamp(t, 0.0f, 1.0f);
  for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial})
    SetMaterialConstant("particleAlpha", m_ParticleAlpha * m_ZoomFactor, material);
}

void CGeneratedClouds::SetVisible(bool visible) {
  m_Visible = visible;
  if (m_pEntity) m_pEntity->setVisible(visible);
}

void CGeneratedClouds::SetScattering(bool lit) {
  m_Lit = lit;
  UseLitMaterial(m_pEntity, lit, m_PlainMaterial, m_LitMaterial);
}

void CGeneratedClouds::SetFogParameters(float start, float end, const Ogre::ColourValue& /*colour*/) {
  // A span under 0.001 is replaced by 0.001 so the reciprocal stays finite. Start 100 and end 300
  // give (0, 100, 300, 0.005).
  const float span = std::fabs(end - start) < 1e-3f ? 1e-3f : end - start;
  const Ogre::Vector4 fog(0.0f, start, start + span, 1.0f / span);
  for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial}) SetMaterialConstant("fogParameters", fog, material);
}

void CGeneratedClouds::SetHeightParameters(float earthRadius, float heightFactor) {
  for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial})
    SetMaterialConstant("heightParameters", Ogre::Vector4(earthRadius, heightFactor, 0.0f, 0.0f), material);
}

void CGeneratedClouds::SetTintColour(float r, float g, float b) {
  for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial})
    SetMaterialConstant("tintColor", Ogre::Vector4(r, g, b, 1.0f), material);
}

// ---- CCloudCoverDownload -----------------------------------------------------------------

CCloudCoverDownload::CCloudCoverDownload(std::string host, std::string path)
    : m_Host(std::move(host)), m_Path(std::move(path)) {
  // Creating the thread throws std::system_error when it fails; that is turned into false so Start
  // can mark the record failed.
  m_StartThread = [this](std::function<void()> work) {
    try {
      m_Thread = std::thread(std::move(work));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
}

CCloudCoverDownload::~CCloudCoverDownload() {
  // The flag stops a run that has not sent its request; an active reader is cancelled under the
  // mutex before the join.
  m_Cancel = true;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pReader) m_pReader->Cancel();
  }
  if (m_Thread.joinable()) m_Thread.join();
}

void CCloudCoverDownload::Start(CGeneratedClouds::WeatherRequest* record) {
  // A null record is ignored and left as it is.
  if (!record) return;
  // The previous download has stored its result (the record was not
  // pending when this request was made): its thread is ending.
  if (m_Thread.joinable()) m_Thread.join();
  // A thread that cannot be started marks the record failed right away, so Update counts it as a
  // failed download.
  if (!m_StartThread || !m_StartThread([this, record] { Run(record); }))
    record->state.store(CGeneratedClouds::WeatherRequest::kFailed, std::memory_order_release);
}

void CCloudCoverDownload::Run(CGeneratedClouds::WeatherRequest* record) {
  // The reader lives on this thread's stack and is published under the mutex only while it is in
  // use, so the destructor can cancel it.
  CHttpReader reader(m_Host, "Quillmere");
  reader.path = m_Path;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_pReader = &reader;
  }
  char* body = nullptr;
  int length = 0;
  // Only a successful answer carries a cover report.
  if (!m_Cancel && reader.SendRequest() && reader.GetStatus() >= 200 && reader.GetStatus() < 300) {
    length = reader.GetContentLength();
    // Nothing is allocated for a length that is absent, refused or beyond
    // the report's cap; a body shorter than its length fails.
    if (length > 0 && length <= weather_service::kMaxReportSize) {
      // One byte more than the content length is allocated.
      body = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
      if (body && !reader.Read(body, length)) {
        std::free(body);
        body = nullptr;
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The pointer is cleared before the reader goes out of scope, so the destructor never cancels
    // a reader that no longer exists.
    m_pReader = nullptr;
  }
  // The release store makes the new buffer and size visible to Update's acquire load before it can
  // see kReady; any missing body is stored as kFailed.
  if (body) {
    std::free(record->buffer);
    record->buffer = body;
    record->size = length;
    record->state.store(CGeneratedClouds::WeatherRequest::kReady, std::memory_order_release);
  } else {
    record->state.store(CGeneratedClouds::WeatherRequest::kFailed, std::memory_order_release);
  }
}
