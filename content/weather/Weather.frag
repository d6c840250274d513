#version 330 core
// The symbol from the atlas, tinted and faded by the vertex colour.
uniform sampler2D atlas;

in vec2 vTexCoord;
in vec4 vColour;

out vec4 fragColour;

void main()
{
    fragColour = texture(atlas, vTexCoord) * vColour;
}
