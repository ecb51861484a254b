// Expands ribbon number gl_InstanceID into a 4-vertex strip around its segment.
uniform samplerBuffer strips; // three RGBA texels per ribbon: ends, tint, flare

out vec2 across;  // position in half-widths: along the segment, across it
out vec4 shape;   // tint rgb, segment length in half-widths
out vec4 glow;    // the ribbon's flare

void main()
{
    int base = 3 * gl_InstanceID;
    vec4 ends = texelFetch (strips, base);
    vec4 tint = texelFetch (strips, base + 1);
    vec4 flare = texelFetch (strips, base + 2);

    vec2 d = (ends.zw - ends.xy) * resolution.y;
    float len = length (d);
    vec2 dir = len < 0.01 ? vec2 (1.0, 0.0) : d / len;
    float hw = max (tint.w * resolution.y, 0.65);
    float m = 4.6 * hw;
    float alongPixels = (gl_VertexID & 1) != 0 ? len + m : -m;
    float acrossPixels = (gl_VertexID & 2) != 0 ? m : -m;
    vec2 position = ends.xy * resolution.y + dir * alongPixels + vec2 (-dir.y, dir.x) * acrossPixels;
    // Row 0 of the target is the top of the picture, so screen up is GL's down.
    gl_Position = vec4 (2.0 * position.x / resolution.x, -2.0 * position.y / resolution.y, 0.0, 1.0);
    across = vec2 (alongPixels, acrossPixels) / hw;
    shape = vec4 (tint.rgb, len / hw);
    glow = flare;
}
