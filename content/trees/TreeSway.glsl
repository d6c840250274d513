// The wind in the crowns: every point moves on a small ellipse in world
// space; the phase drifts slowly across the globe, so the leaves of one
// tree move nearly together and neighbouring trees a little apart.
vec3 TreeSway(vec3 worldPos, float time)
{
    float phase = dot(worldPos, vec3(0.0031, 0.0027, 0.0021));
    float a = time * 1.9 + phase;
    float b = time * 1.3 + phase * 1.7;
    return vec3(sin(a), cos(b), sin(a + b) * 0.5) * 6.0;
}
