#version 330 core
// Animals and coral reefs: world-space position, normal and texture
// coordinates for the fragment program, fogged linearly over the distance
// from the camera by fogParameters = (0, start, end, 1 / (end - start)).
uniform mat4 world;
uniform mat4 viewProj;
uniform vec4 cameraPosition;
uniform vec4 fogParameters;

in vec4 vertex;
in vec3 normal;
in vec2 uv0;

out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUv0;
out float vFog;

void main()
{
    vec4 wp = world * vertex;
    vWorldPos = wp.xyz;
    gl_Position = viewProj * wp;
    vNormal = normalize(mat3(world) * normal);
    vUv0 = uv0;
    float distance = length(cameraPosition.xyz - wp.xyz);
    // A span of 0 is a step at the start.
    if (fogParameters.z > fogParameters.y)
        vFog = clamp((distance - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    else
        vFog = (fogParameters.z > 0.0 && distance >= fogParameters.y) ? 1.0 : 0.0;
}
