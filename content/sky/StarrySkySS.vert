#version 330 core
// A star of the sky seen from the ground: every quad is built at one size
// around the star's centre (normal); the star's magnitude (uv2.x) scales it
// between minScale and minScale + scaleAmplitude and fades the stars
// toward the faint limit minVisibleMagn, beyond which they vanish. The
// twinkle runs at the star's own pace (its factor pair, uv1).
uniform mat4 worldViewProj;
uniform float time1;
uniform float time2;
uniform float twinkleAmbient;
uniform float alpha;
uniform float minVisibleMagn;
uniform float magnAmplitude;
uniform float minScale;
uniform float scaleAmplitude;

in vec4 vertex;
in vec3 normal;
in vec4 colour;
in vec2 uv0;
in vec2 uv1;
in vec2 uv2;

out vec2 vUv0;
out vec4 vColour;

void main()
{
    float brightness = magnAmplitude > 0.0 ? clamp((minVisibleMagn - uv2.x) / magnAmplitude, 0.0, 1.0)
                                           : (uv2.x <= minVisibleMagn ? 1.0 : 0.0);
    float visible = uv2.x <= minVisibleMagn ? 1.0 : 0.0;
    float scale = (minScale + scaleAmplitude * brightness) * visible;
    vec3 corner = normal + (vertex.xyz - normal) * scale;
    gl_Position = worldViewProj * vec4(corner, 1.0);
    gl_Position.z = 0.0;
    float wave = 0.5 + 0.25 * sin(4.0 * uv1.x * time1) + 0.25 * sin(4.0 * uv1.y * time2);
    float twinkle = twinkleAmbient + (1.0 - twinkleAmbient) * wave;
    vColour = vec4(colour.rgb, clamp(0.2 + brightness, 0.0, 1.0) * twinkle * alpha * visible);
    vUv0 = uv0;
}
