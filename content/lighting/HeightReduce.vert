#version 330 core
// Scene objects with their relief flattened: every point is pulled toward
// the sphere of radius heightParameters.x so that its height above it
// shrinks by the factor heightParameters.y; lit as the plain scene objects
// are (the same outputs, in world space). BUMP: the light direction in
// tangent space.
#include "Scattering.glsl"

uniform mat4 world;
uniform mat4 viewProj;
uniform vec4 lightPosition;  // world space; w = 0 for a directional light
uniform vec4 heightParameters;

in vec4 vertex;
in vec3 normal;
in vec2 uv0;
#ifdef BUMP
in vec3 tangent;
in vec3 binormal;
#else
out vec3 vNormal;
#endif

out vec3 vLightDir;
out vec2 vUv0;

void main()
{
    vec3 p = ReduceHeight((world * vertex).xyz, heightParameters);
    gl_Position = viewProj * vec4(p, 1.0);
    mat3 w3 = mat3(world);
    vec3 toLight = lightPosition.xyz - p * lightPosition.w;
#ifdef BUMP
    vLightDir = vec3(dot(toLight, w3 * tangent), dot(toLight, w3 * binormal), dot(toLight, w3 * normal));
#else
    vNormal = w3 * normal;
    vLightDir = toLight;
#endif
    vUv0 = uv0;
}
