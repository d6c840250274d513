#version 330 core
uniform sampler2D fontTexture;

in vec2 vTexCoord;
in vec4 vColour;

out vec4 fragColour;

void main()
{
    vec4 glyph = texture(fontTexture, vTexCoord);
    fragColour = vec4(vColour.rgb * glyph.rgb, vColour.a * glyph.a);
}
