#version 330 core
// Grass: the blade texture tinted by the light map of the ground, faded by
// "alpha"; a fragment whose faded alpha does not pass the rejection is
// dropped. DAY_NIGHT darkens the blades on the night side of the globe.
uniform sampler2D diffuseMap;
uniform sampler2D lightMap;
uniform float alpha;
uniform float alphaReject;
uniform vec4 fogColour;
#ifdef DAY_NIGHT
uniform vec4 lightPosition;
#endif

in vec2 vUv0;
in vec2 vUv1;
in vec3 vWorldPos;
in float vFog;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, vUv0);
    float a = texel.a * alpha;
    if (a <= alphaReject) discard;
    vec3 ground = texture(lightMap, vUv1).rgb;
    vec3 colour = texel.rgb * (0.35 + 1.3 * ground);
#ifdef DAY_NIGHT
    vec3 l = lightPosition.xyz - vWorldPos * lightPosition.w;
    vec3 sun = dot(l, l) > 0.0 ? normalize(l) : vec3(0.0, 1.0, 0.0);
    float day = clamp(dot(sun, normalize(vWorldPos)) * 4.0 + 0.3, 0.0, 1.0);
    colour *= mix(0.12, 1.0, day);
#endif
    fragColour = vec4(mix(colour, fogColour.rgb, vFog), a);
}
