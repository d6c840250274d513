#version 330 core
// The sprite's texture in the billboard's colour, faded by alphaFactor.
uniform sampler2D spriteTexture;
uniform float alphaFactor;

in vec4 vColour;
in vec2 vTexCoord;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(spriteTexture, vTexCoord);
    fragColour = vec4(texel.rgb * vColour.rgb, texel.a * vColour.a * alphaFactor);
}
