#version 330 core
// Diffuse texture lit by one light: ambient + diffuse * N.L, plus the
// material's self-illumination.
uniform sampler2D diffuseMap;
uniform vec4 ambient;      // scene ambient x material ambient
uniform vec4 lightColour;  // light diffuse colour
uniform vec4 surfaceDiffuse;
uniform vec4 emissive;

in vec3 vNormal;
in vec3 vLightDir;
in vec2 vUv0;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, vUv0);
    float lambert = max(dot(normalize(vNormal), normalize(vLightDir)), 0.0);
    vec3 light = ambient.rgb + lightColour.rgb * surfaceDiffuse.rgb * lambert;
    fragColour = vec4(texel.rgb * light + emissive.rgb, texel.a * surfaceDiffuse.a);
}
