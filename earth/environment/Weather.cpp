/*
 * Downloads weather reports on a worker thread, parses their tab-separated lines, and draws each
 * place's weather as an icon and a temperature caption in three screen-space layers. CWeather
 * drives everything from Update. RequestUpdate starts a download into a shared WeatherRequest
 * record, and Update polls that record's state; a ready buffer goes through ParseWeatherReport
 * into m_Weather, and then all layers are rebuilt. Each layer pairs one CWeatherImages (quad
 * batches of kBatchSize icons, each item's parameters uploaded as one constant array) with one
 * CEarthText. Every frame, UpdateLayout positions the places queued in m_VisiblePlaces, uploads
 * every layer's parameters and then empties the queue.
 */
#include "earth/environment/Weather.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "Engine/Fonts/GlyphQuadMesh.h"
#include "Engine/Fonts/TextureFont.h"
#include "Engine/Fonts/TextureText.h"  // g_ScreenSize
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "app/net/HttpReader.h"
#include "earth/environment/ReportFields.h"
#include "earth/environment/WeatherService.h"
#include "earth/overlays/EarthText.h"
#include "shared/Format.h"

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
// Render queue group of each layer, indexed by layer number; the icons and the captions of one
// layer share the group.
const uint8_t kLayerQueueGroups[3] = {70, 88, 90};

// Texture rectangles (umin, vmin, umax, vmax) of the states, day and night.
const float kDayRects[8][4] = {
    {0.75390625f, 0.5f, 1.0f, 0.75f},     {0.0f, 0.25f, 0.25f, 0.5f},
    {0.25f, 0.25f, 0.48046875f, 0.5f},    {0.48046875f, 0.25f, 0.7421875f, 0.5f},
    {0.7421875f, 0.25f, 1.0f, 0.5f},      {0.0f, 0.75f, 0.25f, 1.0f},
    {0.25f, 0.75f, 0.48046875f, 1.0f},    {0.48046875f, 0.75f, 0.7890625f, 1.0f}};
const float kNightRects[8][4] = {
    {0.75390625f, 0.5f, 1.0f, 0.75f},     {0.0f, 0.0f, 0.25f, 0.25f},
    {0.25f, 0.0f, 0.48046875f, 0.25f},    {0.48046875f, 0.0f, 0.7421875f, 0.25f},
    {0.7421875f, 0.0f, 1.0f, 0.25f},      {0.0f, 0.5f, 0.25f, 0.75f},
    {0.25f, 0.5f, 0.48046875f, 0.75f},    {0.48046875f, 0.5f, 0.75390625f, 0.75f}};

// A state outside 0..7 falls back to state 0's rectangle, so the tables are never indexed out of
// range; state 9 by day, for example, gives kDayRects[0].
const float* IconRect(int state, bool day) {
  if (state < 0 || state > 7) state = 0;
  return day ? kDayRects[state] : kNightRects[state];
}

// FillBatch copies these corners straight into the locked vertex buffer, so the struct must stay
// packed: 12 bytes of position, 4 of packed colour and 8 of uv, which the static_assert checks.
struct IconVertex {
  float position[3];  // corner offset in reference pixels; z: the icon's item
  uint32_t colour;
  float uv[2];
};
static_assert(sizeof(IconVertex) == 24, "icon vertices are 24 bytes");

// Uses the steady clock, which wall-clock adjustments cannot move, so intervals measured from
// m_LastRequestTime never jump backwards.
int64_t MonotonicSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The widest temperature that the overlay can show: its value truncated to
// an int, and that in Fahrenheit, both fit an int.
constexpr double kWidestTemperature = (2147483647.0 - 32.0) / 1.8;

// Fields are the texts between TABs; the text after the last TAB only when
// it is not empty.
std::vector<std::string> SplitFields(const std::string& line) {
  // For example, "a\tb\t" gives {"a", "b"}, "a\t\tb" gives {"a", "", "b"}, and an empty line gives
  // {""} because the list would otherwise be empty.
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string::npos) {
      if (start < line.size() || fields.empty()) fields.push_back(line.substr(start));
      break;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  return fields;
}

// Writes the vec4 only to passes whose vertex program declares `name`; other passes are skipped,
// and an entity without a batch technique is left alone.
void SetOnVertexPrograms(Ogre::Entity* entity, const char* name, const Ogre::Vector4& value) {
  Ogre::Technique* technique = BatchTechnique(entity);
  if (!technique) return;
  for (Ogre::Pass* pass : technique->getPasses()) {
    if (!pass->hasVertexProgram()) continue;
    const Ogre::GpuProgramParametersSharedPtr& params = pass->getVertexProgramParameters();
    if (params->_findNamedConstantDefinition(name)) params->setNamedConstant(name, value);
  }
}

}  // namespace

// ---- the report -------------------------------------------------------------------------

WeatherReport ParseWeatherReport(const char* text, size_t size) {
  using report_fields::Field;
  // A null text is read as empty. If the first line is not a time stamp, the report stays invalid
  // and has no places; a time stamp with nothing after it is a valid report with no places.
  WeatherReport report;
  const std::string body(text ? text : "", text ? size : 0);
  const size_t firstLF = body.find('\n');
  const std::string first = firstLF == std::string::npos ? body : body.substr(0, firstLF);
  if (!report_fields::IsTimeStamp(first)) return report;
  report.valid = true;
  if (firstLF == std::string::npos) return report;
  // Every rejected line is counted, but only the first kLoggedLines of them are kept for logging,
  // so a large malformed body cannot grow the log without bound.
  auto skip = [&report](const std::string& line) {
    if (report.skippedLines.size() < report_fields::kLoggedLines)
      report.skippedLines.push_back(report_fields::LoggedLine(line));
    ++report.skippedCount;
  };
  size_t start = firstLF + 1;
  for (;;) {
    const size_t lf = body.find('\n', start);
    if (lf == std::string::npos) break;  // a line counts only with its LF
    const std::string line = body.substr(start, lf - start);
    start = lf + 1;
    const std::vector<std::string> fields = SplitFields(line);
    int id = 0;
    // A line needs at least six fields (any beyond six are ignored), and an id that is not refused
    // and is above zero; an empty or zero id field therefore skips the line.
    if (fields.size() < 6 || report_fields::ReadInteger(fields[0], id) == Field::kRefused || id <= 0) {
      skip(line);
      continue;
    }
    double temperature = 0.0, cloudiness = 0.0;
    if (report_fields::ReadDecimal(fields[1], temperature) == Field::kRefused ||
        report_fields::ReadDecimal(fields[2], cloudiness) == Field::kRefused ||
        std::fabs(temperature) > kWidestTemperature) {
      skip(line);
      continue;
    }
    WeatherInfo info;
    info.temperature = static_cast<float>(temperature);
    info.cloudiness = static_cast<float>(cloudiness);
    // Only the exact text "1" sets a condition; "0", "" or "yes" all leave it false.
    info.conditionA = fields[3] == "1";
    info.conditionB = fields[4] == "1";
    info.conditionC = fields[5] == "1";
    // The same id may occur twice; both entries are kept in order, and when Update merges them
    // into m_Weather the later entry wins.
    report.places.emplace_back(id, info);
  }
  return report;
}

// ---- icon batches -----------------------------------------------------------------------

CWeatherImages::CWeatherImages(Ogre::SceneManager* sceneManager, const Ogre::Vector2& picSize)
    : m_pSceneManager(sceneManager), m_PicSize(picSize) {}

CWeatherImages::~CWeatherImages() { DestroyBatchEntities(m_pSceneManager, m_Entities); }

// Hands out slots in arrival order, filling batch 0 up to kBatchSize items before moving on; if
// kBatchSize were 64, the 65th call would return (1, 0). Build cuts m_PendingIcons into chunks of
// the same size and in the same order, so slot (b, i) is the i-th quad of the b-th entity.
std::pair<int, int> CWeatherImages::AddImage(int state, bool day) {
  m_PendingIcons.emplace_back(state, day);
  if (m_ItemCount == kBatchSize) {
    ++m_BatchIndex;
    m_ItemCount = 0;
  }
  return {m_BatchIndex, m_ItemCount++};
}

void CWeatherImages::Build() {
  std::vector<std::pair<int, bool>> group;
  // Each chunk becomes one entity and one Batch with zeroed parameters, so m_Entities and
  // m_Batches share indexes; UploadParameters relies on this.
  auto flush = [&] {
    Ogre::Entity* entity = CreateBatchMesh();
    FillBatch(entity, group);
    m_Entities.push_back(entity);
    Batch batch;
    batch.itemCount = static_cast<int>(group.size());
    batch.itemParameters.assign(group.size(), Ogre::Vector4::ZERO);
    m_Batches.push_back(std::move(batch));
    group.clear();
  };
  for (const auto& icon : m_PendingIcons) {
    group.push_back(icon);
    if (static_cast<int>(group.size()) == kBatchSize) flush();
  }
  if (!group.empty()) flush();
}

Ogre::Entity* CWeatherImages::CreateBatchMesh() {
  // Unique mesh and material names let several layers and rebuilds exist side by side without name
  // clashes.
  const std::string name = MakeUniqueName("WeatherImages");
  const std::string resourceGroup = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
  Ogre::MeshPtr mesh = CreateGlyphQuadMesh(name, kBatchSize, Ogre::VET_FLOAT3,
                                           Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
  const std::string materialName = MakeUniqueName("WeatherImagesMaterial");
  CloneMaterial("Weather", materialName, resourceGroup);
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(materialName, resourceGroup);
  // The clone's pass is adjusted only when the clone has a pass; otherwise the submesh keeps
  // whatever material the mesh was created with.
  if (material && material->getNumTechniques() > 0 && material->getTechnique(0)->getNumPasses() > 0) {
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    pass->setTransparentSortingEnabled(false);
    pass->setTransparentSortingForced(false);
    if (pass->hasVertexProgram()) {
      const Ogre::GpuProgramParametersSharedPtr& params = pass->getVertexProgramParameters();
      if (params->_findNamedConstantDefinition("original_viewport_size"))
        params->setNamedConstant("original_viewport_size", g_ScreenSize);
    }
    mesh->getSubMesh(0)->setMaterialName(materialName, resourceGroup);
  }
  // Corner positions are pixel offsets, not world coordinates, so the bounds are made infinite to
  // keep the camera from culling the batch.
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE);
  mesh->_setBoundingSphereRadius(100000.0f);
  mesh->load();

  Ogre::Entity* entity = m_pSceneManager->createEntity(name, mesh);
  m_pSceneManager->getRootSceneNode()->attachObject(entity);
  // Each batch gets the next priority within its group. The entity starts hidden and becomes
  // visible only when UploadParameters finds its batch dirty.
  entity->setRenderQueueGroupAndPriority(97, static_cast<Ogre::ushort>(++m_Priority));
  entity->setVisible(false);
  return entity;
}

void CWeatherImages::FillBatch(Ogre::Entity* entity, const std::vector<std::pair<int, bool>>& icons) {
  Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
  const Ogre::HardwareVertexBufferSharedPtr& buffer = sub->vertexData->vertexBufferBinding->getBuffer(0);
  // HBL_DISCARD is enough because every corner drawn is rewritten here. Build never passes more
  // icons than kBatchSize, which is the number of quads the mesh was created with.
  auto* v = static_cast<IconVertex*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  for (size_t k = 0; k < icons.size(); ++k) {
    // Quad width follows the icon's rectangle. State 1 by day has f = (1, 1), so with a 32 by 32
    // picture it is 32 by 32; state 7 by day has f.x = 1.234375, which gives W = 39.5.
    const Ogre::Vector2 f = CWeather::GetIconSize(icons[k].first, icons[k].second);
    const float W = m_PicSize.x * f.x;
    const float H = m_PicSize.y * f.y;
    const float* r = IconRect(icons[k].first, icons[k].second);
    const float z = static_cast<float>(k);
    const IconVertex corners[4] = {{{0.0f, 0.0f, z}, 0xFFFFFFFFu, {r[0], r[1]}},
                                   {{W, 0.0f, z}, 0xFFFFFFFFu, {r[2], r[1]}},
                                   {{W, H, z}, 0xFFFFFFFFu, {r[2], r[3]}},
                                   {{0.0f, H, z}, 0xFFFFFFFFu, {r[0], r[3]}}};
    std::memcpy(v + 4 * k, corners, sizeof(corners));
  }
  buffer->unlock();
  // Vertex and index counts (four corners and six indices per quad) are cut to the icons in this
  // batch, so a partly filled last batch draws only its used quads.
  sub->vertexData->vertexCount = 4 * icons.size();
  sub->indexData->indexCount = 6 * icons.size();
}

void CWeatherImages::SetItem(int batch, int item, float x, float y, float scale, float alpha) {
  // Out-of-range batches or items are ignored. Only an alpha above kEpsilon marks the batch dirty,
  // so a batch whose items are all transparent stays hidden.
  if (batch < 0 || batch >= static_cast<int>(m_Batches.size())) return;
  Batch& b = m_Batches[batch];
  if (item < 0 || item >= b.itemCount) return;
  b.itemParameters[item] = Ogre::Vector4(x, y, scale, alpha);
  if (alpha > kEpsilon) b.dirty = true;
}

void CWeatherImages::UploadParameters(const Ogre::Vector4& viewportSize) {
  for (size_t i = 0; i < m_Batches.size(); ++i) {
    Batch& batch = m_Batches[i];
    Ogre::Entity* entity = m_Entities[i];
    if (!batch.dirty) {
      entity->setVisible(false);
      continue;
    }
    entity->setVisible(true);
    Ogre::Technique* technique = BatchTechnique(entity);
    if (!technique) continue;
    for (Ogre::Pass* pass : technique->getPasses()) {
      if (!pass->hasVertexProgram()) continue;
      const Ogre::GpuProgramParametersSharedPtr& params = pass->getVertexProgramParameters();
      // Sends all itemCount vec4s of the batch as one array; this relies on itemParameters being
      // contiguous Vector4s of four floats each.
      params->setNamedConstant("text_parameters", batch.itemParameters[0].ptr(),
                               static_cast<size_t>(batch.itemCount), 4);
      // The size of the viewport the anchors are given in, as it is now.
      if (params->_findNamedConstantDefinition("original_viewport_size"))
        params->setNamedConstant("original_viewport_size", viewportSize);
    }
  }
  // Every batch is reset after the upload, including hidden ones. Any item not set again before
  // the next upload therefore has alpha 0, so callers must call SetItem every frame.
  for (Batch& batch : m_Batches) {
    batch.dirty = false;
    std::fill(batch.itemParameters.begin(), batch.itemParameters.end(), Ogre::Vector4::ZERO);
  }
}

void CWeatherImages::SetShadeColour(const Ogre::ColourValue& colour) {
  const Ogre::Vector4 value(colour.r, colour.g, colour.b, colour.a);
  for (Ogre::Entity* entity : m_Entities) SetOnVertexPrograms(entity, "shadeColor", value);
}

void CWeatherImages::SetRenderQueueGroup(uint8_t group) {
  for (Ogre::Entity* entity : m_Entities) entity->setRenderQueueGroup(group);
}

// ---- the overlay ------------------------------------------------------------------------

CWeather::CWeather(Ogre::SceneManager* sceneManager, TextureFont* font, TuningControl* tuning)
    : CTuningControlListener(tuning),
      m_pFont(font),
      m_pSceneManager(sceneManager),
      m_HostSource(weather_service::Host),
      m_Clock(MonotonicSeconds) {
  // std::thread throws std::system_error when no thread can be started; that becomes false, and
  // RequestUpdate then marks the request as failed.
  m_StartWorker = [this](std::function<void()> work) {
    try {
      m_DownloadThread = std::thread(std::move(work));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
  // Default value of each tuning key, passed to GetParameter. The colour keys are in 0..255, and
  // the link below divides them by 255, so 255 becomes 1.0.
  const std::pair<const char*, float> keys[] = {
      {"Weather.Displacement.x", 18.0f},        {"Weather.Displacement.y", 14.0f},
      {"Weather.PicSize.x", 32.0f},             {"Weather.PicSize.y", 32.0f},
      {"Weather.TextDisplacement.x", 37.0f},    {"Weather.TextDisplacement.y", 9.0f},
      {"Weather.TextColour.r", 255.0f},         {"Weather.TextColour.g", 255.0f},
      {"Weather.TextColour.b", 255.0f},         {"Weather.TextScale", 0.3f},
      {"Weather.CloudinessThreshold.Low", 33.0f}, {"Weather.CloudinessThreshold.High", 66.0f},
      {"Weather.UpdateInterval", 2100.0f},      {"Weather.UpdateRetryTime", 150.0f},
      {"Weather.MaxRetryCount", 5.0f},          {"Weather.ImagesUpdateInterval", 5.0f}};
  for (const auto& [key, value] : keys) GetParameter(key, value);

  // Each link calls its setter with the current values of its keys. Several of these setters
  // rebuild all three layers.
  AddParameterLink("Weather.Displacement.x", "Weather.Displacement.y",
                   [this](float x, float y) { SetDisplacement(Ogre::Vector2(x, y)); });
  AddParameterLink("Weather.PicSize.x", "Weather.PicSize.y",
                   [this](float x, float y) { SetPicSize(Ogre::Vector2(x, y)); });
  AddParameterLink("Weather.TextDisplacement.x", "Weather.TextDisplacement.y",
                   [this](float x, float y) { SetTextDisplacement(Ogre::Vector2(x, y)); });
  AddParameterLink("Weather.TextColour.r", "Weather.TextColour.g", "Weather.TextColour.b",
                   [this](float r, float g, float b) {
                     SetTextColour(Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f));
                   });
  AddParameterLink("Weather.TextScale", [this](float v) { SetTextScale(v); });
  AddParameterLink("Weather.CloudinessThreshold.Low", "Weather.CloudinessThreshold.High",
                   [this](float low, float high) { SetCloudinessThresholds(low, high); });
  AddParameterLink("Weather.UpdateInterval", [this](float v) { SetUpdateInterval(v); });
  AddParameterLink("Weather.UpdateRetryTime", [this](float v) { SetUpdateRetryTime(v); });
  AddParameterLink("Weather.MaxRetryCount", [this](float v) { m_MaxRetryCount = static_cast<int>(v); });
  AddParameterLink("Weather.ImagesUpdateInterval", [this](float v) { m_ImagesUpdateInterval = v; });

  // The first Update rebuilds the layers at once.
  m_ImagesTimer.Restart(m_ImagesUpdateInterval);
}

CWeather::~CWeather() {
  // The worker is told to stop and waited for: it must not outlive the
  // record and the reader it works on.
  if (m_DownloadThread.joinable() && m_pReader) m_pReader->Cancel();
  JoinDownload();
  ClearAllParameterLinks();
  // The layers are deleted only after the worker has been joined and the links removed, so no
  // callback can reach a deleted layer.
  for (int i = 0; i < 3; ++i) {
    delete m_pImages[i];
    m_pImages[i] = nullptr;
    delete m_pTexts[i];
    m_pTexts[i] = nullptr;
  }
}

void CWeather::JoinDownload() {
  if (m_DownloadThread.joinable()) m_DownloadThread.join();
}

void CWeather::SetPicSize(const Ogre::Vector2& v) {
  m_PicSize = v;
  RebuildLayers();
}

void CWeather::SetTextColour(const Ogre::ColourValue& colour) {
  m_TextColour = colour;
  RebuildLayers();
}

void CWeather::SetCloudinessThresholds(float low, float high) {
  m_CloudinessLow = low;
  m_CloudinessHigh = high;
  RebuildLayers();
}

void CWeather::SetUseCelsius(bool celsius) {
  m_UseCelsius = celsius;
  RebuildLayers();
}

void CWeather::AddPlace(WeatherPlace* place) {
  if (!place) return;
  for (WeatherPlace* p : m_Places)
    if (p == place) return;
  m_Places.push_back(place);
}

// Width is measured against a quarter-wide texture rectangle and the height factor is always 1; an
// out-of-range state uses state 0, whose width gives 0.24609375 / 0.25 = 0.984375.
Ogre::Vector2 CWeather::GetIconSize(int state, bool day) {
  const float* r = IconRect(state, day);
  return Ogre::Vector2((r[2] - r[0]) / 0.25f, 1.0f);
}

std::wstring CWeather::TemperatureText(int celsius, bool useCelsius) {
  // In double, so that whole products such as -10 x -1.8 stay whole.
  const int value = useCelsius ? celsius : 32 - static_cast<int>(static_cast<double>(celsius) * -1.8);
  return std::to_wstring(value) + L"\u00B0";
}

int CWeather::ChooseIconState(const WeatherInfo& info, float low, float high) {
  // Later tests override earlier ones. With thresholds 33 and 66, cloudiness 50 and no flags gives
  // 7; conditionB with cloudiness 80 gives 2; conditionC gives 6 whatever else holds. State 0 is
  // never returned.
  int state = 1;
  if (info.cloudiness >= low) state = 7;
  if (info.cloudiness >= high) state = 3;
  if (info.conditionB) {
    state = info.cloudiness > 75.0f ? 2 : 4;
  } else if (info.conditionA) {
    state = 5;
  }
  if (info.conditionC) state = 6;
  return state;
}

void CWeather::Update() {
  // m_Animating is true only for the frame in which a report was taken.
  m_Animating = false;

  if (m_ImagesTimer.GetElapsed() >= m_ImagesUpdateInterval) {
    RebuildLayers();
    m_ImagesTimer.Restart(0.0f);
  }

  // m_pRequest stays null until the first RequestUpdate; until then nothing is polled and no
  // periodic request is made.
  if (m_pRequest) {
    if (m_Pending) {
      // This acquire load pairs with the worker's release store, so once the state is not pending,
      // buffer and size are fully visible here.
      const int state = m_pRequest->state.load(std::memory_order_acquire);
      if (state != WeatherRequest::kPending) {
        // The worker has stored its last word: it only has to return.
        JoinDownload();
        m_pReader.reset();
        const bool ready = state == WeatherRequest::kReady;
        m_LastSucceeded = ready;
        m_HasData = m_HasData || ready;
        m_Pending = false;
        if (ready) {
          const WeatherReport report = ParseWeatherReport(m_pRequest->buffer.data(),
                                                          static_cast<size_t>(m_pRequest->size));
          if (!report.valid) {
            // An ignored report: the places of this frame wait for the next
            // frame's layout.
            m_LastSucceeded = false;
            return;
          }
          ++m_ReportCount;
          m_RetryCount = 0;
          const char* const signature = "void __thiscall CWeather::Update(bool)";
          for (const std::string& line : report.skippedLines)
            LogLine(FormatString("%s: %s", signature, line.c_str()));
          if (report.skippedCount > report.skippedLines.size())
            LogLine(FormatString("%s: %zu more lines skipped.", signature,
                                 report.skippedCount - report.skippedLines.size()));
          for (const auto& [id, info] : report.places) m_Weather[id] = info;
          RebuildLayers();
          if (m_UpdatedCallback) m_UpdatedCallback();
          m_Animating = true;
        } else {
          LogLine("Weather update failed.");
          ++m_RetryCount;
        }
        // Also checked after a success, which has just reset the count. Clearing the last request
        // time lets a later RequestUpdate pass its timing check at once.
        if (m_RetryCount >= m_MaxRetryCount) {
          LogLine("Giving up.");
          m_PeriodicUpdates = false;
          m_HasLastRequest = false;
          m_LastRequestTime = 0;
        }
      }
    } else if (m_PeriodicUpdates) {
      // Counts in whole seconds. With no earlier request the elapsed time is infinite, so a
      // request goes out. After a success the wait is the update interval; after a failure it is
      // the retry time.
      const float elapsed = m_HasLastRequest ? static_cast<float>(m_Clock() - m_LastRequestTime) : INFINITY;
      if ((m_LastSucceeded && elapsed > m_UpdateInterval) || (!m_LastSucceeded && elapsed > m_RetryTime))
        RequestUpdate();
    }
  }

  UpdateLayout();
}

void CWeather::RequestUpdate() {
  const std::string host = m_HostSource ? m_HostSource() : std::string();
  if (host.empty()) {
    // The missing host is logged only once per object; every later call returns silently.
    if (!m_NoHostLogged)
      LogLine("Weather: no weather service is named (HALVENOR_WEATHER_HOST or the registry value "
              "WeatherServiceHost); no reports are requested.");
    m_NoHostLogged = true;
    return;
  }
  const int64_t now = m_Clock();
  if (!m_pRequest) {
    m_pRequest = std::make_unique<WeatherRequest>();
  } else {
    // A record that is still pending, or a call made sooner than the smaller of the two intervals,
    // starts nothing. With stored intervals of 2100 and 150, a call 100 seconds after the last
    // request returns here, and one after 200 seconds goes on.
    if (m_pRequest->state.load(std::memory_order_acquire) == WeatherRequest::kPending) return;
    const float elapsed = m_HasLastRequest ? static_cast<float>(now - m_LastRequestTime) : INFINITY;
    if (elapsed < std::min(m_UpdateInterval, m_RetryTime)) return;
  }
  // The previous worker has finished; it goes before its record is reused.
  JoinDownload();
  // Releasing the previous report's memory keeps a large earlier body from being held through the
  // next download.
  m_pRequest->buffer.clear();
  m_pRequest->buffer.shrink_to_fit();
  m_pRequest->size = 0;
  // The record is marked pending before the worker exists, so the first poll in Update cannot
  // mistake the previous outcome for this download's result.
  m_pRequest->state.store(WeatherRequest::kPending, std::memory_order_release);
  m_Pending = true;
  m_PeriodicUpdates = true;
  m_LastRequestTime = now;
  m_HasLastRequest = true;

  m_pReader = std::make_unique<CHttpReader>(host, "Halvenor HTTP Reader");
  m_pReader->headers = L"Accept-Language:en-US";
  m_pReader->SetTimeouts(m_ConnectTimeoutMs, m_TotalTimeoutMs);
  // Raw pointers are safe here only because every place that replaces or frees the record or the
  // reader (the destructor, Update after a result, and this method) joins the worker first.
  WeatherRequest* request = m_pRequest.get();
  CHttpReader* reader = m_pReader.get();
  if (!m_StartWorker || !m_StartWorker([request, reader] { DownloadThread(request, reader); })) {
    // No worker: the download has failed.
    m_pRequest->state.store(WeatherRequest::kFailed, std::memory_order_release);
  }
}

void CWeather::DownloadThread(WeatherRequest* request, CHttpReader* reader) {
  // A failure leaves an empty buffer. The state is always stored last, with release order, so the
  // main thread never sees a state ahead of its data.
  auto fail = [request] {
    request->buffer.clear();
    request->size = 0;
    request->state.store(WeatherRequest::kFailed, std::memory_order_release);
  };
  // The status is not looked at: an error page is read like a report and
  // fails its time stamp.
  if (!reader->SendRequest()) return fail();
  // A response without a length is an empty report; one longer than any
  // report is refused before anything is allocated for it.
  const int length = reader->GetContentLength();
  if (length < 0 || length > weather_service::kMaxReportSize) return fail();
  if (length == 0) {
    request->size = 0;
    request->state.store(WeatherRequest::kReady, std::memory_order_release);
    return;
  }
  // Two extra zero bytes follow the body, so the data is always followed by zeros after the length
  // that was read.
  request->buffer.assign(static_cast<size_t>(length) + 2, 0);
  if (reader->Read(request->buffer.data(), length) == nullptr) return fail();
  request->size = length;
  request->state.store(WeatherRequest::kReady, std::memory_order_release);
}

void CWeather::RebuildLayers() {
  for (unsigned layer = 0; layer < 3; ++layer) RebuildLayer(layer);
}

// Discards the layer's images and texts and builds them again from m_Places. Places with data take
// the temperature, the day flag (true when the place faces the sun direction), the icon state and
// the current report count as serial. Places without data keep their old values but still get a
// caption and an icon.
void CWeather::RebuildLayer(unsigned layer) {
  if (layer >= 3 || !m_pSceneManager) return;
  delete m_pImages[layer];
  m_pImages[layer] = new CWeatherImages(m_pSceneManager, m_PicSize);
  delete m_pTexts[layer];
  m_pTexts[layer] = new CEarthText(m_pSceneManager, m_pFont, "", "EarthText");
  CWeatherImages& images = *m_pImages[layer];
  CEarthText& text = *m_pTexts[layer];

  for (WeatherPlace* place : m_Places) {
    if (place->layer != static_cast<int>(layer)) continue;
    // Identifier 0 is every place without one: such a place never takes
    // data.
    auto it = place->weatherID > 0 ? m_Weather.find(place->weatherID) : m_Weather.end();
    if (it != m_Weather.end()) {
      const WeatherInfo& info = it->second;
      place->temperature = static_cast<int>(info.temperature);
      place->day = place->position.dotProduct(m_SunDirection) > 0.0f;
      place->iconState = ChooseIconState(info, m_CloudinessLow, m_CloudinessHigh);
      place->serial = m_ReportCount;
    }
    place->textID = text.AddText(TemperatureText(place->temperature, m_UseCelsius), m_TextColour, 0, false);
    const auto slot = images.AddImage(place->iconState, place->day);
    place->imageBatch = slot.first;
    place->imageItem = slot.second;
  }
  // Colours and the queue group are applied only after Build, because SetShadeColour and
  // SetRenderQueueGroup act on the built entities, and m_Entities is empty before Build.
  images.Build();
  text.Build();
  text.SetShadowColour(Ogre::ColourValue(0.0f, 0.0f, 0.0f, 1.0f));
  images.SetShadeColour(m_ShadeColour);
  text.SetShadeColour(m_ShadeColour);
  images.SetRenderQueueGroup(kLayerQueueGroups[layer]);
  text.SetRenderQueueGroup(kLayerQueueGroups[layer]);
}

void CWeather::UpdateLayout() {
  const float fontSize = m_pFont && m_pFont->m_FontSize > 0 ? static_cast<float>(m_pFont->m_FontSize) : 0.0f;
  for (WeatherPlace* place : m_VisiblePlaces) {
    if (place->layer < 0 || place->layer >= 3) continue;
    CWeatherImages* images = m_pImages[place->layer];
    CEarthText* text = m_pTexts[place->layer];
    if (!images || !text) continue;
    const float s = place->scale;
    const Ogre::Vector2 f = GetIconSize(place->iconState, place->day);
    const float h = place->leftSide ? -1.0f : 1.0f;
    // Offsets scale with the place. With scale 1, state 1 and the default tuning (displacement 18,
    // 14; picture 32; text displacement 37, 9), the icon sits at (x + 18, y + 14) and the caption
    // 37 to its right and 9 lower. A left-side place mirrors the horizontal displacement.
    float xi = place->x + s * m_Displacement.x * h;
    float yi = place->y + s * m_Displacement.y;
    float xt = xi + m_PicSize.x * f.x * s + s * (m_TextDisplacement.x - m_PicSize.x);
    const float yt = yi + s * m_TextDisplacement.y;
    if (place->leftSide) {
      const float width = text->GetItemWidth(place->textID);
      // For a left-side place, both the icon and the caption move left by the scaled caption width
      // plus the icon-and-gap width, so the group extends to the left of the place; with no font
      // size, the width term is 0.
      const float w = (fontSize > 0.0f ? s * width * 122.0f / fontSize : 0.0f) + m_PicSize.x * f.x * s +
                      s * (m_TextDisplacement.x - m_PicSize.x);
      xt -= w;
      xi -= w;
    }
    // Light 1: the caption programs darken nothing, as the place names of
    // an unlit group.
    text->SetItemParameters(place->textID, Ogre::Vector2(xt, yt), s * m_TextSize, place->alpha, 1.0f);
    images->SetItem(place->imageBatch, place->imageItem, xi, yi, s, place->alpha);
    place->iconRect = Ogre::Vector4(xi, yi, m_PicSize.x * f.x * s, m_PicSize.y * f.y * s);
  }
  // The visible list must be refilled before every call, since each call empties it and the
  // uploads below zero every item that was not set.
  m_VisiblePlaces.clear();

  Ogre::Vector4 viewportSize = g_ScreenSize;
  // The viewport's actual pixel size is used as (w, h, 1/w, 1/h) when known; otherwise the global
  // screen size is used.
  if (m_pViewport && m_pViewport->getActualWidth() > 0 && m_pViewport->getActualHeight() > 0) {
    const float w = static_cast<float>(m_pViewport->getActualWidth());
    const float hgt = static_cast<float>(m_pViewport->getActualHeight());
    viewportSize = Ogre::Vector4(w, hgt, 1.0f / w, 1.0f / hgt);
  }
  for (int layer = 0; layer < 3; ++layer) {
    if (m_pImages[layer]) m_pImages[layer]->UploadParameters(viewportSize);
    if (m_pTexts[layer]) m_pTexts[layer]->UploadParameters();
  }
}

void CWeather::SetShadeColour(const Ogre::ColourValue& colour) {
  m_ShadeColour = colour;
  for (int layer = 0; layer < 3; ++layer)
    if (m_pTexts[layer]) m_pTexts[layer]->SetShadeColour(colour);
  for (int layer = 0; layer < 3; ++layer)
    if (m_pImages[layer]) m_pImages[layer]->SetShadeColour(colour);
}

Ogre::Vector4 CWeather::GetPlaceRect(const WeatherPlace& place) const {
  Ogre::Vector4 rects[2] = {Ogre::Vector4::ZERO, Ogre::Vector4::ZERO};
  // The icon counts only when its data came from the latest report count and its state is not 0;
  // the caption counts whenever the layer exists.
  if (place.serial == m_ReportCount && place.iconState != 0) rects[0] = place.iconRect;
  if (place.layer >= 0 && place.layer < 3 && m_pTexts[place.layer])
    rects[1] = m_pTexts[place.layer]->GetItemRect(place.textID);
  bool any = false;
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  for (const Ogre::Vector4& r : rects) {
    // Rectangles without positive width and height are left out. An icon (10, 10, 32, 32) and a
    // caption (47, 19, 40, 12) combine into (10, 10, 77, 32); with neither rectangle, the result
    // is zero.
    if (r.z <= 0.0f || r.w <= 0.0f) continue;
    if (!any) {
      left = r.x, top = r.y, right = r.x + r.z, bottom = r.y + r.w;
      any = true;
      continue;
    }
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.z);
    bottom = std::max(bottom, r.y + r.w);
  }
  return any ? Ogre::Vector4(left, top, right - left, bottom - top) : Ogre::Vector4::ZERO;
}
