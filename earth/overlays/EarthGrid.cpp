/*
 * Creates the grid's parts over one shared caption text and one height map. Init then prepares the
 * heights and loads the line geometry into a temporary scene manager. Each part pulls its lines
 * from that scene and builds, and the scene is discarded. Parts can be added only until Init ends.
 * After that the setters pass each change on to every part in list order, and the grid counts as
 * animating while any part has a fade running.
 */
#include "earth/overlays/EarthGrid.h"

#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>

#include <algorithm>
#include <cmath>

#include "Engine/Fonts/TextureFont.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/Log.h"
#include "earth/overlays/EarthGridParts.h"
#include "earth/overlays/LineStripWriter.h"
#include "shared/Format.h"

namespace {

const char* const kHeightMapFile = "GridHeightMap.bin";
const char* const kGeometryGroup = "EarthGridGeometry";

// A caption text is hidden or shown through both its flag and each of its entities; a null text is
// ignored.
void ShowText(CStaticText3D* text, bool visible) {
  if (!text) return;
  text->m_bVisible = visible;
  for (Ogre::Entity* entity : text->m_Entities)
    if (entity) entity->setVisible(visible);
}

}  // namespace

CEarthGrid::CEarthGrid(Ogre::SceneManager* sceneManager, TextureFont* font)
    : m_pSceneManager(sceneManager), m_pFont(font) {
  // Every part gets this text as its shared one. It is owned here and deleted after the parts in
  // the destructor.
  m_pText = new CStaticText3D(sceneManager, font, nullptr, "", "StaticText3D");
  AddPart(new CEarthGridMeridians(sceneManager, m_pText, &m_HeightMap));
  AddPart(new CEarthGridParallels(sceneManager, m_pText, &m_HeightMap));
  AddPart(new CEarthGridPolarCircle(sceneManager, m_pText, &m_HeightMap, 2));
  AddPart(new CEarthGridTropic(sceneManager, m_pText, &m_HeightMap));
  AddPart(new CInternationalDateLine(sceneManager, m_pText, &m_HeightMap));
  AddPart(new CTerminatorLine(sceneManager, m_pText, &m_HeightMap));
}

CEarthGrid::~CEarthGrid() {
  // The grid leaves the power manager's list before its parts and text are destroyed.
  if (g_pPowerManager) g_pPowerManager->RemoveObject(this);
  for (CEarthGridPart* part : m_Parts) delete part;
  m_Parts.clear();
  delete m_pText;
  m_pText = nullptr;
}

void CEarthGrid::AddPart(CEarthGridPart* part) {
  // Nothing is appended after Init, for a null part or for a pointer already listed. Refusing a
  // repeated pointer keeps the destructor from deleting it twice.
  if (m_Initialised || !part) return;
  if (std::find(m_Parts.begin(), m_Parts.end(), part) != m_Parts.end()) return;
  m_Parts.push_back(part);
}

void CEarthGrid::Init(TuningControl* tuning, const std::string& prefix, CObjectPicker* picker) {
  // The shipped cache; without a usable one the heights are computed from
  // the globe in the scene and kept when every direction met the surface.
  // Where the raster has no surface the parts lay their captions at the
  // globe radius.
  if (!m_HeightMap.Load(kHeightMapFile)) {
    m_HeightMap.Compute(1.0f, m_pSceneManager);
    if (!m_HeightMap.Save(kHeightMapFile))
      LogLine(FormatString("%s: height map not saved: the globe's surface is incomplete.", __PRETTY_FUNCTION__));
  }

  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  CSceneLoader loader;
  loader.SetResourceGroup(kGeometryGroup);
  // The grid scene goes into a throwaway scene manager with an "App" node. The parts copy their
  // mesh vertices out of it, so it can be destroyed once they are built.
  Ogre::SceneManager* temporary = Ogre::Root::getSingleton().createSceneManager();
  temporary->getRootSceneNode()->createChildSceneNode("App");
  // A scene that fails to load is only logged; the parts then find no line groups.
  try {
    loader.Load("grid.SSS", temporary);
  } catch (const std::exception& e) {
    LogLine(FormatString("%s: %s", __PRETTY_FUNCTION__, e.what()));
  }

  for (CEarthGridPart* part : m_Parts) {
    part->CollectGroups(temporary);
    part->ListenParameters(tuning, prefix);
    part->FillRenderables();
    part->Build();
  }

  // Pick objects for entities matching "HG_.*" are prepared while the temporary scene still
  // exists.
  if (picker) picker->PrepareObjects("HG_.*", temporary, true);

  Ogre::Root::getSingleton().destroySceneManager(temporary);
  // Dropping the resource group frees the geometry that the loader read into it.
  if (groups.resourceGroupExists(kGeometryGroup)) groups.destroyResourceGroup(kGeometryGroup);

  m_pText->Build();
  m_pText->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
  m_Initialised = true;
}

void CEarthGrid::SetVisible(bool visible, bool animated) {
  m_Visible = visible;
  for (CEarthGridPart* part : m_Parts) part->SetVisible(visible, animated);
  ShowText(m_pText, m_Visible);
}

void CEarthGrid::SetCaptionsVisible(bool visible) {
  for (CEarthGridPart* part : m_Parts) part->SetCaptionsVisible(visible);
  ShowText(m_pText, m_Visible);
}

void CEarthGrid::SetLineWidthScale(float scale) {
  for (CEarthGridPart* part : m_Parts) part->SetLineWidthScale(scale);
}

void CEarthGrid::SetScale(float scale) {
  for (CEarthGridPart* part : m_Parts) part->SetScale(scale);
  ScaleCaptionText(m_pText, scale);
}

bool CEarthGrid::IsAnimating() {
  // A part's fade is running while its fade start is not negative.
  for (CEarthGridPart* part : m_Parts)
    if (part->m_FadeStart >= 0.0f) return true;
  return false;
}
