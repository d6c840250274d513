#version 330 core
// Trees in the plain lighting mode: the texture lit by the Sun and the
// ambient light; with ALPHA_TEST a fragment whose alpha does not pass
// alphaReject (the pass's rejection value / 255, "greater") is dropped.
uniform sampler2D diffuseMap;
uniform vec4 lightPosition;
uniform vec4 ambient;
uniform vec4 fogColour;
uniform float alphaReject;

in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv0;
in float vFog;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, vUv0);
#ifdef ALPHA_TEST
    if (texel.a <= alphaReject) discard;
#endif
    vec3 l = lightPosition.xyz - vWorldPos * lightPosition.w;
    vec3 sun = dot(l, l) > 0.0 ? normalize(l) : vec3(0.0, 1.0, 0.0);
    vec3 n = normalize(vNormal);
    // Leaves let light through: the back side is lit by half.
    float lambert = max(dot(n, sun), 0.0) + 0.5 * max(-dot(n, sun), 0.0);
    vec3 colour = texel.rgb * (ambient.rgb * 0.45 + vec3(0.75) * lambert);
    fragColour = vec4(mix(colour, fogColour.rgb, vFog), 1.0);
}
