#version 330 core
// Grass: the blade texture tinted by the light map of the ground, faded by
// "alpha"; a fragment whose faded alpha does not pass the rejection is
// dropped. DAY_NIGHT lights the blades as the globe's ground is lit: dark on
// the night side, dim at dusk.
uniform sampler2D diffuseMap;
uniform sampler2D lightMap;
uniform float alpha;
uniform float alphaReject;
uniform vec4 fogColour;
#ifdef DAY_NIGHT
// The globe's own day and night light (the same constants and the same
// terminator as the ground under the blades).
uniform vec4 lightPosition;
uniform vec3 v3LightCol;
uniform vec4 v4AmbientColor;     // night: colour, alpha its strength
uniform vec4 v4DayAmbientColor;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
#endif

in vec2 vUv0;
in vec2 vUv1;
in vec3 vWorldPos;
in float vFog;
in float vFade;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, vUv0);
    float a = texel.a * alpha * vFade;
    if (a <= alphaReject) discard;
    vec3 ground = texture(lightMap, vUv1).rgb;
    // A tuft of the ground's own colour, tinted by the blade: the grass
    // thickens the land's green instead of laying bright crosses over it.
    vec3 colour = mix(ground * 0.9, texel.rgb * (0.35 + 1.3 * ground), 0.4);
#ifdef DAY_NIGHT
    vec3 l = lightPosition.xyz - vWorldPos * lightPosition.w;
    vec3 sun = dot(l, l) > 0.0 ? normalize(l) : vec3(0.0, 1.0, 0.0);
    float day = clamp(dot(sun, normalize(vWorldPos)) * fTerminatorClarity + fTerminatorOffset, 0.0, 1.0);
    vec3 night = v4AmbientColor.rgb * v4AmbientColor.a;
    vec3 sunlight = v4DayAmbientColor.rgb * (1.0 - exp(-v3LightCol * day));
    colour *= night * (1.0 - day) + sunlight * day;
#endif
    fragColour = vec4(mix(colour, fogColour.rgb, vFog), a);
}
