#version 330 core
// Constellation artwork on the sky sphere. Its brightness is the larger of
// the animated "fixedBrightness" and one that grows as the camera looks
// toward the vertex: the minimum brightness beyond the minimum-brightness
// angle, the maximum within the maximum-brightness angle
// ("brightnessParams": min, max, min angle, max angle; radians).
uniform mat4 world;
uniform mat4 view;
uniform mat4 projection;
uniform vec3 v3CameraDir;
uniform vec4 brightnessParams;
uniform float fixedBrightness;

in vec4 vertex;
in vec2 uv0;
in vec4 colour;

out vec2 vUv0;
out vec4 vColour;

void main()
{
    // Rotation only, so the artwork lies infinitely far; the quad keeps its
    // plane (no normalising), so its picture is mapped without distortion.
    vec3 turned = mat3(world) * vertex.xyz;
    vec3 direction = normalize(turned);
    gl_Position = projection * vec4(mat3(view) * turned, 1.0);
    gl_Position.z = 0.0;
    float angle = acos(clamp(dot(direction, normalize(v3CameraDir)), -1.0, 1.0));
    float span = brightnessParams.z - brightnessParams.w;
    float t = span > 0.0 ? clamp((brightnessParams.z - angle) / span, 0.0, 1.0) : (angle <= brightnessParams.w ? 1.0 : 0.0);
    float looked = mix(brightnessParams.x, brightnessParams.y, t);
    vUv0 = uv0;
    vColour = vec4(colour.rgb, colour.a * max(fixedBrightness, looked));
}
