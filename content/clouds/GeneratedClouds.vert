#version 330 core
// The particle clouds: every particle is four vertices at its centre; each
// corner moves out by its offset (texture coordinates 0, zw: +-width / 2,
// +-height / 2) times particleSize, turned by spin x rotationSpeed x time,
// in the plane facing the camera. The centre is lowered toward the globe by
// the height factor (heightParameters = (Earth radius, factor, 0, 0)) and
// fogged linearly by fogParameters = (0, start, end, 1 / (end - start)).
#include "Scattering.glsl"

uniform mat4 world;
uniform mat4 view;
uniform mat4 viewProj;
uniform vec4 cameraPosition;
uniform vec4 heightParameters;
uniform vec4 fogParameters;
uniform vec4 particleSize;
uniform float rotationSpeed;
uniform float time;

in vec4 vertex;  // centre; w the particle's fade
in vec4 uv0;     // atlas corner u, v; corner offset x, y
in vec4 uv1;     // spin, width factor, height factor, 0

out vec3 vWorldPos;
out vec2 vUv0;
out float vFog;
out float vFade;

void main()
{
    vec3 centre = ReduceHeight((world * vec4(vertex.xyz, 1.0)).xyz, heightParameters);
    vec3 right = vec3(view[0][0], view[1][0], view[2][0]);
    vec3 up = vec3(view[0][1], view[1][1], view[2][1]);
    float angle = uv1.x * rotationSpeed * time;
    float c = cos(angle), s = sin(angle);
    vec2 corner = uv0.zw * particleSize.xy;
    corner = vec2(c * corner.x - s * corner.y, s * corner.x + c * corner.y);
    vWorldPos = centre + right * corner.x + up * corner.y;
    gl_Position = viewProj * vec4(vWorldPos, 1.0);
    vUv0 = uv0.xy;
    vFade = vertex.w;
    float distance = length(cameraPosition.xyz - vWorldPos);
    if (fogParameters.z > fogParameters.y)
        vFog = clamp((distance - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    else
        vFog = (fogParameters.z > 0.0 && distance >= fogParameters.y) ? 1.0 : 0.0;
}
