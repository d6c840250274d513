#version 330 core
// Ship wakes: white foam over the sea, lit by the ambient light.
uniform sampler2D diffuseMap;
uniform vec4 ambient;

in vec2 vUv0;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, vUv0);
    fragColour = vec4(texel.rgb * max(ambient.rgb, vec3(0.35)), texel.a);
}
