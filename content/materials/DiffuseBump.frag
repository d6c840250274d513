#version 330 core
// Diffuse texture with a tangent-space normal map. The normal map's alpha
// is a mask: its masked texels (transparent black) are not drawn, and the
// filtered normal is divided by the filtered mask.
uniform sampler2D diffuseMap;
uniform sampler2D bumpMap;
uniform vec4 ambient;
uniform vec4 lightColour;
uniform vec4 surfaceDiffuse;
uniform vec4 emissive;

in vec3 vLightDir;
in vec2 vUv0;

out vec4 fragColour;

void main()
{
    vec4 relief = texture(bumpMap, vUv0);
    if (relief.a < 0.5) discard;
    vec4 texel = texture(diffuseMap, vUv0);
    vec3 n = normalize(relief.xyz / relief.a * 2.0 - 1.0);
    float lambert = max(dot(n, normalize(vLightDir)), 0.0);
    vec3 light = ambient.rgb + lightColour.rgb * surfaceDiffuse.rgb * lambert;
    fragColour = vec4(texel.rgb * light + emissive.rgb, texel.a * surfaceDiffuse.a);
}
