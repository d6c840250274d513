#version 330 core
// Diffuse texture with its opacity from a separate alpha map (red channel).
uniform sampler2D diffuseMap;
uniform sampler2D alphaMap;
uniform vec4 ambient;
uniform vec4 lightColour;
uniform vec4 surfaceDiffuse;
uniform vec4 emissive;

in vec3 vNormal;
in vec3 vLightDir;
in vec2 vUv0;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, vUv0);
    float alpha = texture(alphaMap, vUv0).r;
    float lambert = max(dot(normalize(vNormal), normalize(vLightDir)), 0.0);
    vec3 light = ambient.rgb + lightColour.rgb * surfaceDiffuse.rgb * lambert;
    fragColour = vec4(texel.rgb * light + emissive.rgb, alpha * surfaceDiffuse.a);
}
