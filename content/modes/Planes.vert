#version 330 core
// Airplane bodies: the livery row through the texture matrix, the fade
// toward the globe's rim (alpha_params: min, max, scale, power) and linear
// fog over the distance from the camera (fogParameters: 0, start, end,
// 1/(end-start)).
uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec3 cameraPosition;
uniform vec4 lightPosition;
uniform mat4 textureMatrix;
uniform vec4 alpha_params;
uniform vec4 fogParameters;

in vec4 vertex;
in vec3 normal;
in vec2 uv0;

out vec3 vNormal;
out vec3 vLightDir;
out vec2 vUv0;
out float vFog;
out float vRimAlpha;

void main()
{
    gl_Position = worldViewProj * vertex;
    vNormal = normal;
    vLightDir = lightPosition.xyz - vertex.xyz * lightPosition.w;
    vUv0 = (textureMatrix * vec4(uv0, 0.0, 1.0)).xy;
    vec3 worldPos = (world * vertex).xyz;
    vec3 toCamera = cameraPosition - worldPos;
    float rim = 1.0 - abs(dot(normalize(worldPos), normalize(toCamera)));
    float t = pow(clamp(rim * alpha_params.z, 0.0, 1.0), max(alpha_params.w, 0.01));
    vRimAlpha = clamp(mix(alpha_params.y, alpha_params.x, t), 0.0, 1.0);
    // A span of 0 (w = 0) is a step at the start.
    float distance = length(toCamera);
    if (fogParameters.w != 0.0)
        vFog = clamp((distance - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    else
        vFog = (fogParameters.z > 0.0 && distance >= fogParameters.y) ? 1.0 : 0.0;
}
