#version 330 core
uniform sampler2D fontTexture;
#ifdef FOG
uniform vec4 fogColour;
#endif

in vec4 vColour;
in vec2 vTexCoord;
in float vFog;

out vec4 fragColour;

void main()
{
    // The atlas holds the glyphs' coverage in its one channel; the glyphs
    // themselves are white.
    float coverage = texture(fontTexture, vTexCoord).r;
    vec3 rgb = vColour.rgb;
#ifdef FOG
    rgb = mix(fogColour.rgb, rgb, vFog);
#endif
    fragColour = vec4(rgb, vColour.a * coverage);
    // A pixel of no opacity leaves the picture as it is: it is not blended.
    if (!(fragColour.a > 0.0))
        discard;
}
