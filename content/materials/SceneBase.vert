#version 330 core
// Scene objects: position to clip space; normal, light direction and texture
// coordinates for the fragment program, in object space.
uniform mat4 worldViewProj;
uniform vec4 lightPosition;  // object space; w = 0 for a directional light

in vec4 vertex;
in vec3 normal;
in vec2 uv0;
in vec2 uv1;

out vec3 vNormal;
out vec3 vLightDir;
out vec2 vUv0;
out vec2 vUv1;

void main()
{
    gl_Position = worldViewProj * vertex;
    vNormal = normal;
    vLightDir = lightPosition.xyz - vertex.xyz * lightPosition.w;
    vUv0 = uv0;
    vUv1 = uv1;
}
