#version 330 core
// The depth mark of a name: where its outline (which holds its letters) shows
// at the threshold's alpha or more, the pass writes its depth; the rest of
// the glyph quad, and a name faded below the threshold, write nothing.
uniform sampler2D outlineTexture;
uniform float threshold;

in vec2 vTexCoord;
in vec4 vColour;
#ifdef FOG
in float vFog;
#endif

out vec4 fragColour;

void main()
{
    // The outline's own shape, from the texture's full size: its smaller
    // levels blur the letters into boxes, which would mark the whole box.
    float alpha = vColour.a * textureLod(outlineTexture, vTexCoord, 0.0).r;  // one channel
#ifdef FOG
    alpha *= vFog;
#endif
    if (!(alpha >= threshold))
        discard;
    fragColour = vec4(0.0);
}
