// Shared by every stage: the parameter block and the small helpers.
layout(std140) uniform Params
{
    vec2 resolution;  // render target size, pixels
    float time;
    float level;
    float bass;
    float body;
    float air;
    float width;      // stereo width
    float pan;        // carried, read by no stage
    float pulse;
    float seed;
    float energy;
    float scene;      // the world being drawn
    float fade;
    float padding0;
    float padding1;
};

// Sine-free hash of a 2-D point, 0..1.
float hash (vec2 p)
{
    vec3 h3 = fract (p.xyx * vec3 (0.1031, 0.103, 0.0973));
    h3 += dot (h3, h3.yzx + 33.33);
    return fract ((h3.x + h3.y) * h3.z);
}

// 3x² - 2x³ of x clamped to 0..1.
float ease (float x)
{
    x = clamp (x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// Clamp to 0..1 with NaN going to 0: GLSL leaves clamp of NaN undefined.
vec3 saturateSafe (vec3 c)
{
    return mix (clamp (c, 0.0, 1.0), vec3 (0.0), isnan (c));
}
