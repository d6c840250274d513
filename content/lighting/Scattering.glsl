// Shared pieces of the scattering programs: the relief height reduction and
// the atmosphere's optical depth fit.
//
// heightParameters = (R, h, 0, 0): every point is pulled toward the sphere
// of radius R so that its height above it shrinks by the factor h. A radius
// of 0 (not yet set) leaves the points where they are.
vec3 ReduceHeight(vec3 p, vec4 heightParameters)
{
    float r = length(p);
    if (heightParameters.x <= 0.0 || r <= 0.0)
        return p;
    return p * ((heightParameters.x + (r - heightParameters.x) * heightParameters.y) / r);
}

// The optical depth of the atmosphere from a point toward a direction at
// cosine c from its zenith, for a scale height that is exponent e of the
// fit: exp(|poly(1 - c)| ^ e), to be multiplied by the scale depth.
float ScaleFit(float c, float e)
{
    float x = 1.0 - c;
    float p = abs((((5.25 * x - 6.8) * x + 3.83) * x + 0.459) * x - 0.00287);
    return exp(pow(p, e));
}

// Where a ray from o along the unit direction d enters (x) and leaves (y)
// the sphere of squared radius r2 around the origin; y < x when it misses.
vec2 SphereHits(vec3 o, vec3 d, float r2)
{
    float b = dot(o, d);
    float c = dot(o, o) - r2;
    float det = b * b - c;
    if (det < 0.0)
        return vec2(1.0, -1.0);
    float s = sqrt(det);
    return vec2(-b - s, -b + s);
}

// The Mie phase for the cosine between the light and the view direction
// (toward the eye), from gtemp = 1.5 (1 - g^2) / (2 + g^2), two_g = 2g and
// g2_add1 = g^2 + 1.
float MiePhase(float c, float gtemp, float two_g, float g2_add1)
{
    return gtemp * (1.0 + c * c) / pow(max(g2_add1 - two_g * c, 1e-4), 1.5);
}

float RayleighPhase(float c)
{
    return 0.75 * (1.0 + c * c);
}
