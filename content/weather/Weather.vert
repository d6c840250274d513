#version 330 core
// Weather symbols beside the city captions: every icon corner carries its
// offset from the icon's place in reference pixels and, in z, the icon's
// item, which selects its entry of text_parameters: the place in viewport
// pixels (y downward), the scale of the reference pixels and the alpha.
// original_viewport_size is the size of the viewport those pixels belong to.
uniform vec4 text_parameters[100];
uniform vec4 original_viewport_size;  // width, height, 1 / width, 1 / height
uniform vec4 shadeColor;
uniform float targetFlipping;

in vec4 vertex;
in vec4 colour;
in vec2 uv0;

out vec2 vTexCoord;
out vec4 vColour;

void main()
{
    int item = clamp(int(vertex.z + 0.5), 0, 99);
    vec4 p = text_parameters[item];
    vec2 pixel = p.xy + vertex.xy * p.z;
    gl_Position = vec4(pixel.x * original_viewport_size.z * 2.0 - 1.0,
                       (1.0 - pixel.y * original_viewport_size.w * 2.0) * targetFlipping, 0.0, 1.0);
    vColour = vec4(colour.rgb * shadeColor.rgb, colour.a * p.w);
    vTexCoord = uv0;
}
