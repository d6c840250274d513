#version 330 core
// The outline under a 3D caption, in the shadow colour, faded with the item.
uniform sampler2D outlineTexture;
uniform vec4 shadowColor;

in vec4 vColour;
in vec2 vTexCoord;
in float vFog;

out vec4 fragColour;

void main()
{
    float alpha = shadowColor.a * vColour.a * texture(outlineTexture, vTexCoord).r;  // one channel
#ifdef FOG
    alpha *= vFog;
#endif
    fragColour = vec4(shadowColor.rgb, alpha);
    // A pixel of no opacity leaves the picture as it is: it is not blended.
    if (!(alpha > 0.0))
        discard;
}
