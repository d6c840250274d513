#version 330 core
// The current arrows: the flow pattern's colour under the mask's alpha,
// faded by "alpha" and shaded toward v4ShadeColor by its strength (alpha).
// LIGHTING darkens the night side like the globe: a terminator of width
// 1 / clarity shifted by the offset, down to the night ambient colour.
uniform sampler2D maskMap;
uniform sampler2D flowMap;
uniform float alpha;
uniform vec4 v4ShadeColor;
#ifdef LIGHTING
uniform vec4 lightPosition;
uniform vec4 v4AmbientColor;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
#endif

in vec3 vWorldPos;
in vec2 vMaskUv;
in vec2 vFlowUv;

out vec4 fragColour;

void main()
{
    vec4 flow = texture(flowMap, vFlowUv);
    float a = texture(maskMap, vMaskUv).a * flow.a * alpha;
    vec3 colour = mix(flow.rgb, v4ShadeColor.rgb, clamp(v4ShadeColor.a, 0.0, 1.0));
#ifdef LIGHTING
    vec3 l = lightPosition.xyz - vWorldPos * lightPosition.w;
    vec3 sun = dot(l, l) > 0.0 ? normalize(l) : vec3(0.0, 1.0, 0.0);
    float day = clamp(dot(sun, normalize(vWorldPos)) * fTerminatorClarity + fTerminatorOffset, 0.0, 1.0);
    vec3 night = max(v4AmbientColor.rgb * v4AmbientColor.a, vec3(0.25));
    colour *= mix(night, vec3(1.0), day);
#endif
    fragColour = vec4(colour, a);
}
