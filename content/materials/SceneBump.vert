#version 330 core
// Bump-mapped scene objects: the light direction in tangent space.
uniform mat4 worldViewProj;
uniform vec4 lightPosition;  // object space; w = 0 for a directional light

in vec4 vertex;
in vec3 normal;
in vec3 tangent;
in vec3 binormal;
in vec2 uv0;

out vec3 vLightDir;
out vec2 vUv0;

void main()
{
    gl_Position = worldViewProj * vertex;
    vec3 toLight = lightPosition.xyz - vertex.xyz * lightPosition.w;
    vLightDir = vec3(dot(toLight, tangent), dot(toLight, binormal), dot(toLight, normal));
    vUv0 = uv0;
}
