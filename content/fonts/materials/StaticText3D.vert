#version 330 core
// 3D captions: position.w is the item's index within its batch, which
// selects its entry of text_parameters (x: the item's alpha this frame).
#ifdef AT_INFINITY
uniform mat4 world;
uniform mat4 view;
uniform mat4 projection;
#else
uniform mat4 worldViewProj;
#endif
#ifdef DEPTH_MARK
uniform mat4 world;
uniform vec4 cameraPosition;  // in the world, whose origin is the globe's centre
#endif
uniform vec4 text_parameters[100];
#ifndef NO_SHADE
uniform vec4 v4ShadeColor;
#endif
#ifdef FOG
uniform mat4 worldView;
uniform vec4 fogParameters;  // density, start, end, 1 / (end - start)
#endif

in vec4 vertex;
in vec4 colour;
in vec2 uv0;

// Every variant passes the same values on: 1 - vFog is the share of fog.
out vec4 vColour;
out vec2 vTexCoord;
out float vFog;

void main()
{
    vec4 position = vec4(vertex.xyz, 1.0);
#ifdef AT_INFINITY
    // Only the direction counts: the camera's place does not move the sky.
    gl_Position = projection * vec4(mat3(view) * (mat3(world) * normalize(vertex.xyz)), 1.0);
    gl_Position.z = 0.0;
#else
    gl_Position = worldViewProj * position;
#endif
    int item = clamp(int(vertex.w + 0.5), 0, 99);
    vec3 rgb = colour.rgb;
#ifndef NO_SHADE
    rgb = mix(rgb, v4ShadeColor.rgb, v4ShadeColor.a);
#endif
    vColour = vec4(rgb, colour.a * text_parameters[item].x);
    vTexCoord = uv0;
    // An item faded out entirely adds nothing to the picture (both passes
    // blend by its alpha): all its corners go to one point outside the view,
    // so that its quads cover no pixel at all.
    if (!(vColour.a > 0.0))
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    vFog = 1.0;
#ifdef FOG
    float distance = length((worldView * position).xyz);
    if (fogParameters.w > 0.0)
        vFog = clamp((fogParameters.z - distance) * fogParameters.w, 0.0, 1.0);
#endif
#ifdef DEPTH_MARK
    // The pass that marks the depth buffer with the letters: on the globe's
    // side that faces the camera they go to the near plane, in front of
    // everything the scene draws after them; beyond the horizon they keep
    // their depth, where the globe in front of them hides them.
    vec3 p = (world * position).xyz;
    if (vColour.a > 0.0 && dot(p, cameraPosition.xyz - p) > 0.0)
        gl_Position.z = -0.99999 * gl_Position.w;
#endif
}
