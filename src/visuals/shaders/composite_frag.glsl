// Crossfade of the world frames, vignette, filmic tone map, gamma and dither.
uniform sampler2D leftFrame;
uniform sampler2D rightFrame;
out vec4 colour;

void main()
{
    // gl_FragCoord runs from the top row down here (row 0 is the top of the picture).
    vec2 p = gl_FragCoord.xy;
    ivec2 texel = ivec2 (p);
    vec3 c = texelFetch (leftFrame, texel, 0).rgb;
    // Slot 1 is read only during a crossfade: otherwise it may hold anything, NaN included.
    if (fade > 0.0)
        c = c + fade * (texelFetch (rightFrame, texel, 0).rgb - c);
    vec2 q = p / resolution - 0.5;
    c *= 1.24 - 0.97 * dot (q, q);
    c = saturateSafe (c * (2.51 * c + 0.03) / (c * (2.43 * c + 0.59) + 0.14));
    c = pow (c, vec3 (0.45455));
    c += 0.005 * (hash (p) - 0.5);
    colour = vec4 (c, 1.0);
}
