#version 330 core
uniform sampler2D fontTexture;

in vec2 vTexCoord;
in vec4 vColour;

out vec4 fragColour;

void main()
{
    // The atlas holds the glyphs' coverage in its one channel; the glyphs
    // themselves are white.
    float coverage = texture(fontTexture, vTexCoord).r;
    fragColour = vec4(vColour.rgb, vColour.a * coverage);
}
