#version 330 core
// A lens-flare sprite in screen space: the quad's corner turned and scaled
// by m4Rotation, moved to "position" (pixels from the top-left corner, y
// downward) and mapped to clip space with the viewport's size in pixels
// (width, height, 1 / width, 1 / height).
uniform mat4 m4Rotation;
uniform vec3 position;
uniform vec4 original_viewport_size;

in vec4 vertex;
in vec2 uv0;

out vec2 vUv;

void main()
{
    vec2 corner = (m4Rotation * vec4(vertex.xy, 0.0, 1.0)).xy + position.xy;
    gl_Position = vec4(corner.x * original_viewport_size.z * 2.0 - 1.0,
                       1.0 - corner.y * original_viewport_size.w * 2.0, 0.0, 1.0);
    vUv = uv0;
}
