#version 330 core
uniform sampler2D symbol;
uniform vec4 colour;

in vec2 texCoord;

out vec4 fragColour;

void main()
{
    // Outside the picture (a turned needle's corners) nothing is drawn.
    if (any(lessThan(texCoord, vec2(0.0))) || any(greaterThan(texCoord, vec2(1.0))))
        discard;
    fragColour = texture(symbol, texCoord) * colour;
}
