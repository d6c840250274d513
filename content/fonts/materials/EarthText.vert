#version 330 core
// Place names that stay upright on the screen: every glyph corner carries
// its offset from the caption's anchor in font pixels and, in z, the
// caption's slot, which selects its entry of text_parameters: the anchor in
// viewport pixels (y downward), the scale of the font pixels and the alpha.
// light (0 .. 1) darkens captions on the night side, shadeColor tints them.
// The quads lie on the near plane: the pass that marks the depth buffer
// (the colour passes test no depth) puts the name in front of everything
// the scene draws after it.
uniform vec4 text_parameters[100];
uniform float light[100];
uniform vec4 viewportSize;  // width, height, 1 / width, 1 / height
uniform vec4 shadeColor;
uniform float targetFlipping;

in vec4 vertex;
in vec4 colour;
in vec2 uv0;

out vec2 vTexCoord;
out vec4 vColour;

void main()
{
    int slot = clamp(int(vertex.z + 0.5), 0, 99);
    vec4 item = text_parameters[slot];
    vec2 pixel = item.xy + vertex.xy * item.z;
    gl_Position = vec4(pixel.x * viewportSize.z * 2.0 - 1.0,
                       (1.0 - pixel.y * viewportSize.w * 2.0) * targetFlipping, -0.99999, 1.0);
    float daylight = mix(0.55, 1.0, clamp(light[slot], 0.0, 1.0));
    vColour = vec4(colour.rgb * shadeColor.rgb * daylight, colour.a * item.w);
    vTexCoord = uv0;
}
