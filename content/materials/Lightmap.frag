#version 330 core
// Light map on the second texture-coordinate set; with a diffuse map
// (DIFFUSE defined) on the first.
uniform sampler2D lightMap;
#ifdef DIFFUSE
uniform sampler2D diffuseMap;
#endif
uniform vec4 surfaceDiffuse;
uniform vec4 emissive;

in vec2 vUv0;
in vec2 vUv1;

out vec4 fragColour;

void main()
{
    vec3 light = texture(lightMap, vUv1).rgb;
#ifdef DIFFUSE
    vec4 texel = texture(diffuseMap, vUv0);
#else
    vec4 texel = vec4(1.0);
#endif
    fragColour = vec4(texel.rgb * light * surfaceDiffuse.rgb + emissive.rgb, texel.a * surfaceDiffuse.a);
}
