// The glow profile of a strip; with additive blending strips only ever add light.
in vec2 across;
in vec4 shape;
in vec4 glow;
out vec4 colour;

void main()
{
    float u = across.x, v = across.y;
    float a = u - clamp (u, 0.0, shape.w); // beyond the nearer end, 0 along the segment
    float d2 = a * a + v * v;
    float value = glow.x * exp2 (-2.23617721 * d2) + glow.y * exp2 (-0.302965939 * d2)
                + glow.z * exp (-8.0 * abs (v) - 0.59 * abs (a));
    float edge = 1.0 - ease ((d2 - 12.0) / 9.0);
    colour = vec4 (value * shape.rgb * edge, 0.0);
}
