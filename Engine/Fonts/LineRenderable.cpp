#include "Engine/Fonts/LineRenderable.h"

#include <OGRE/OgreGpuProgramParams.h>
#include <OGRE/OgreMaterialManager.h>
#include <OGRE/OgrePass.h>
#include <OGRE/OgreRenderQueue.h>
#include <OGRE/OgreRenderSystem.h>
#include <OGRE/OgreTechnique.h>
#include <OGRE/OgreTextureManager.h>

#include <dlfcn.h>

#include "Engine/util/Log.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/MaterialUtils.h"

namespace {

// glLineWidth of the OpenGL library the render system has loaded; null when
// no OpenGL library is in the process (then there is no line width to set).
// The library's handle is kept once the function is found: the render
// system's plug-in unloads with its root, and a library reloaded by the next
// root could sit at another address than the cached function.
using LineWidthFunction = void (*)(float);
LineWidthFunction GlLineWidth() {
  static LineWidthFunction function = nullptr;
  if (!function) {
    for (const char* library : {"libGL.so.1", "libOpenGL.so.0"}) {
      void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
      if (!handle) continue;
      function = reinterpret_cast<LineWidthFunction>(dlsym(handle, "glLineWidth"));
      if (function) break;
      dlclose(handle);
    }
  }
  return function;
}

}  // namespace

CLineRenderable::CLineRenderable(const std::string& baseName)
    : Ogre::SimpleRenderable(MakeUniqueName(baseName)) {
  mRenderOp.vertexData = nullptr;
  mRenderOp.indexData = nullptr;
  setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
}

CLineRenderable::~CLineRenderable() {
  delete mRenderOp.vertexData;
  mRenderOp.vertexData = nullptr;
  delete mRenderOp.indexData;
  mRenderOp.indexData = nullptr;
}

Ogre::Real CLineRenderable::getBoundingRadius() const { return 0; }

void CLineRenderable::_updateRenderQueue(Ogre::RenderQueue* queue) {
  queue->addRenderable(this, mRenderQueueID, mRenderQueuePrioritySet ? mRenderQueuePriority : 100);
}

void CLineRenderable::setMaterial(const std::string& materialName) {
  const Ogre::MaterialPtr previous = mMaterial;
  Ogre::SimpleRenderable::setMaterial(Ogre::MaterialManager::getSingleton().getByName(materialName));
  Ogre::Pass* from = FirstPass(previous);
  Ogre::Pass* to = FirstPass(mMaterial);
  if (!from || !to) return;
  if (from->hasVertexProgram() && to->hasVertexProgram()) {
    CopyGpuProgramParameters(from->getVertexProgramParameters(), to->getVertexProgramParameters());
  }
  if (from->hasFragmentProgram() && to->hasFragmentProgram()) {
    CopyGpuProgramParameters(from->getFragmentProgramParameters(),
                             to->getFragmentProgramParameters());
  }
}

void CLineRenderable::UpdateLineWidth() {
  Ogre::Pass* pass = FirstPass(mMaterial);
  if (!pass || !pass->hasVertexProgram()) return;
  const Ogre::GpuProgramParametersSharedPtr& params = pass->getVertexProgramParameters();
  if (params->_findNamedConstantDefinition("line_width")) {
    params->setNamedConstant("line_width", m_Width * m_WidthScale);
  }
}

bool CLineRenderable::preRender(Ogre::SceneManager* /*sceneManager*/,
                                Ogre::RenderSystem* renderSystem) {
  const float width = m_Width * m_WidthScale;
  if (LineWidthFunction setWidth = GlLineWidth()) setWidth(width);
  if (renderSystem) {
    if (!m_Sampler) {
      m_Sampler = Ogre::TextureManager::getSingleton().createSampler();
      m_Sampler->setFiltering(Ogre::FO_POINT, Ogre::FO_POINT, Ogre::FO_POINT);
      m_Sampler->setAddressingMode(Ogre::TAM_WRAP);
    }
    renderSystem->_setSampler(0, *m_Sampler);
  }
  return true;
}

Ogre::Real CLineRenderable::getSquaredViewDepth(const Ogre::Camera* /*camera*/) const { return 0; }
