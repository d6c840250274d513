#version 330 core
// A planet on the sky. Its node is turned so that the Sun lies along local
// -Y: the object-space normal gives the light. The depth is the vertex's
// place relative to the body's centre, squeezed into a thin slab at the far
// end of the depth range, so a ring passes in front of and behind its
// planet while everything near the globe stays in front of both.
uniform mat4 worldViewProj;
uniform mat4 worldView;

in vec4 vertex;
in vec3 normal;
in vec2 uv0;

out vec2 vUv;
out vec3 vNormal;
out float vRing;

void main()
{
    gl_Position = worldViewProj * vertex;
    vec4 p = worldView * vertex;
    vec4 c = worldView * vec4(0.0, 0.0, 0.0, 1.0);
    float extent = 100.0 * length(worldView[0].xyz);
    float depth = 0.992 - 0.007 * clamp((p.z - c.z) / extent, -1.0, 1.0);
    gl_Position.z = depth * gl_Position.w;
    vUv = uv0;
    vNormal = normal;
    vRing = uv0.y > 1.5 ? 1.0 : 0.0;
}
