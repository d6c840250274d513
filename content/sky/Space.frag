#version 330 core
uniform sampler2D diffuseMap;

in vec2 vUv0;

out vec4 fragColour;

void main()
{
    fragColour = vec4(texture(diffuseMap, vUv0).rgb, 1.0);
}
