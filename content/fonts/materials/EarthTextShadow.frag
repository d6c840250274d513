#version 330 core
// The outline under a place name, in the shadow colour, faded with it.
uniform sampler2D outlineTexture;
uniform vec4 shadowColor;

in vec2 vTexCoord;
in vec4 vColour;

out vec4 fragColour;

void main()
{
    float outline = texture(outlineTexture, vTexCoord).r;  // one channel
    fragColour = vec4(shadowColor.rgb, shadowColor.a * vColour.a * outline);
}
