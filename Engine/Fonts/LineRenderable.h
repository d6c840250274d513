// A line set drawn through OGRE's simple renderable: the owner builds and
// fills its vertex and index data (the renderable owns and deletes both),
// sets a material, a width and a width scale. The width goes to the
// material's vertex-program constant "line_width" for programs that widen
// lines themselves, and to the OpenGL line width just before drawing.
// Its bounds are infinite, so it is never culled.
#pragma once

#include <OGRE/OgreSimpleRenderable.h>
#include <OGRE/OgreTextureUnitState.h>

#include <string>

class CLineRenderable : public Ogre::SimpleRenderable {
 public:
  explicit CLineRenderable(const std::string& baseName);
  ~CLineRenderable() override;

  Ogre::Real getBoundingRadius() const override;
  void _updateRenderQueue(Ogre::RenderQueue* queue) override;
  // Switches the material by name and keeps the GPU-program constants that
  // both materials' first passes declare.
  virtual void setMaterial(const std::string& materialName);
  using Ogre::SimpleRenderable::setMaterial;

  bool preRender(Ogre::SceneManager* sceneManager, Ogre::RenderSystem* renderSystem) override;
  Ogre::Real getSquaredViewDepth(const Ogre::Camera* camera) const override;

  // Writes width x width scale into "line_width" of the material's first
  // pass's vertex program, when that program declares it.
  void UpdateLineWidth();

  float m_Width = 1.0f;
  float m_WidthScale = 1.0f;

 private:
  Ogre::SamplerPtr m_Sampler;  // point sampling, wrapped, for texture unit 0
};
