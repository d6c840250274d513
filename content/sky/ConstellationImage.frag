#version 330 core
uniform sampler2D artMap;

in vec2 vUv0;
in vec4 vColour;

out vec4 fragColour;

void main()
{
    vec4 art = texture(artMap, vUv0);
    fragColour = vec4(art.rgb * vColour.rgb, art.a * vColour.a);
}
