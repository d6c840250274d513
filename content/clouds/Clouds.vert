#version 330 core
// The cloud shell: world-space vertices lowered toward the globe by the
// height factor (heightParameters = (Earth radius, factor, 0, 0); a radius
// of 0 leaves them where they are), fogged linearly by
// fogParameters = (0, start, end, 1 / (end - start)).
#include "Scattering.glsl"

uniform mat4 world;
uniform mat4 viewProj;
uniform vec4 cameraPosition;
uniform vec4 heightParameters;
uniform vec4 fogParameters;

in vec4 vertex;
in vec2 uv0;

out vec3 vWorldPos;
out vec2 vUv0;
out float vFog;

void main()
{
    vec4 wp = world * vertex;
    vWorldPos = ReduceHeight(wp.xyz, heightParameters);
    gl_Position = viewProj * vec4(vWorldPos, 1.0);
    vUv0 = uv0;
    float distance = length(cameraPosition.xyz - vWorldPos);
    // A span of 0 is a step at the start.
    if (fogParameters.z > fogParameters.y)
        vFog = clamp((distance - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    else
        vFog = (fogParameters.z > 0.0 && distance >= fogParameters.y) ? 1.0 : 0.0;
}
