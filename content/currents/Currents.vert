#version 330 core
// The current arrows: a ribbon on the ocean whose mask (unit 0) follows the
// first texture coordinates and whose flow pattern (unit 1) the second ones
// when tcSet is 1 (else the first), scrolled along by texture_scroll_v.
// Vertices are lowered toward the globe by the height factor
// (heightParameters = (Earth radius, factor, 0, 0)).
#include "Scattering.glsl"

uniform mat4 world;
uniform mat4 viewProj;
uniform vec4 heightParameters;
uniform float tcSet;
uniform float texture_scroll_v;

in vec4 vertex;
in vec2 uv0;
in vec2 uv1;

out vec3 vWorldPos;
out vec2 vMaskUv;
out vec2 vFlowUv;

void main()
{
    vec4 wp = world * vertex;
    vWorldPos = ReduceHeight(wp.xyz, heightParameters);
    gl_Position = viewProj * vec4(vWorldPos, 1.0);
    vMaskUv = uv0;
    vFlowUv = (tcSet > 0.5 ? uv1 : uv0) + vec2(0.0, texture_scroll_v);
}
