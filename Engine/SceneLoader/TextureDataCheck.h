// The scene loader's texture-data check in front of OGRE's own decoders of
// DDS and PVR files, so that a texture that a material script, an overlay or
// any code names by file is refused like a scene's texture when its header
// describes more data than the file holds: logged "Texture <name> is
// malformed: <reason>" and raised as an exception, before anything is
// decoded or allocated.
#pragma once

// Wraps the registered decoders (once; a second call changes nothing). Call
// after the engine root exists: the root registers the decoders.
void InstallTextureDataChecks();
// Puts the engine's own decoders back. Call before the root goes.
void RemoveTextureDataChecks();
