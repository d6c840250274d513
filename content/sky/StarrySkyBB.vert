#version 330 core
// A figure star: the quad's four vertices share the star's centre
// (vertex.xyz) and size (vertex.w, in units of 500000 sky units); the
// corner (uv0) spreads them across the view, so the sprite always faces
// the camera.
uniform mat4 worldView;
uniform mat4 projection;

in vec4 vertex;
in vec4 colour;
in vec2 uv0;

out vec2 vUv0;
out vec4 vColour;

void main()
{
    vec4 centre = worldView * vec4(vertex.xyz, 1.0);
    centre.xy += (uv0 - 0.5) * vertex.w * 500000.0;
    gl_Position = projection * centre;
    gl_Position.z = 0.0;
    vColour = vec4(colour.rgb, 1.0);
    vUv0 = uv0;
}
