// The full-screen picture of each of the six worlds, in linear colour (may exceed 1).
// Compiled once per world with WORLD defined as its number.
// A pure function of the pixel and the parameters; pan and fade are never read.
out vec4 colour;

vec2 rot (vec2 p, float a)
{
    float c = cos (a), s = sin (a);
    return vec2 (p.x * c - p.y * s, p.x * s + p.y * c);
}

float noise (vec2 p)
{
    vec2 i = floor (p);
    vec2 f = fract (p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash (i), b = hash (i + vec2 (1.0, 0.0));
    float c = hash (i + vec2 (0.0, 1.0)), d = hash (i + vec2 (1.0, 1.0));
    return mix (mix (a, b, u.x), mix (c, d, u.x), u.y);
}

float fbm (vec2 p, int octaves)
{
    float sum = 0.0, amplitude = 0.5;
    for (int i = 0; i < octaves; ++i)
    {
        sum += amplitude * noise (p);
        amplitude *= 0.5;
        p = vec2 (1.63 * p.x - 1.23 * p.y, 1.23 * p.x + 1.63 * p.y) + 7.1;
    }
    return sum;
}

// One star layer on the lattice of g; c is the width of the star's core.
vec3 stars (vec2 g, float threshold, float k, float c)
{
    vec2 i = floor (g);
    float h = hash (i);
    if (h <= threshold)
        return vec3 (0.0);
    float s = (h - threshold) / (1.0 - threshold);
    s *= s;
    float twinkle = 0.69 + 0.27 * sin (294.0 * h + k * time) + 0.6 * air;
    vec3 tint = vec3 (0.45, 0.7, 1.0) + hash (i + 0.4) * vec3 (0.55, 0.04, -0.49);
    vec2 o = fract (g) - 0.12 - 0.76 * vec2 (hash (i + 2.0), hash (i + 8.1));
    float d2 = dot (o, o);
    return s * twinkle * tint * (exp2 (-c * d2) + 0.047 * exp2 (-51.937 * d2));
}

vec3 starfield (vec2 q, float threshold)
{
    return stars (52.0 * q, threshold, 0.34, 1341.71) + stars (121.0 * q + 31.22, threshold, 0.44, 352.018)
         + stars (190.0 * q + 62.44, threshold, 0.54, 352.018);
}

// World 0's nebula band with its stars; world 5 looks it up along its bent rays with fixed drifts.
vec3 nebula (vec2 P, float angle, vec2 offset, float tone, float drift2, float drift3)
{
    vec2 q = rot (P, angle) + offset;
    float f1 = fbm (2.7 * q + seed, 6);
    float f2 = fbm (vec2 (3.1 * q.x + f1, 5.7 * q.y - f1) + drift2, 7);
    float f3 = fbm (16.0 * q + 3.0 * f2 + drift3, 5);
    float band = exp2 (-5.6265 * abs (0.63 * f2 + q.y - 0.32));
    float t = ease ((tone + f1 - 0.2) * 1.6129);
    vec3 c = (vec3 (0.024, 0.159, 0.24) + t * vec3 (0.366, -0.083, -0.084)) * (band + 0.05) * f2 * f2
           * (0.64 + 0.46 * body);
    c = c * (f3 + 0.22) + vec3 (0.0015, 0.003, 0.009);
    float b = 0.21 * f3 + f2;
    float b2 = b * b;
    c += band * b2 * b2 * b2 * vec3 (0.42, 0.31, 0.19);
    c *= 0.27 + 1.1 * ease ((0.09 * f1 + f3 - 0.15) * 2.5);
    return c + (0.32 + 0.45 * air) * starfield (q, 0.965);
}

vec3 signalFlight (vec2 P)
{
    return nebula (P, 0.45 * sin (0.00201 * time + seed) - 0.39, vec2 (0.7 * sin (0.003 * time), 0.22 * cos (0.0024 * time)),
                   0.22 * sin (0.003 * time), 0.00084 * time, -0.00042 * time);
}

// World 1: aurora over three ridges, mirrored in rippled ice below the horizon.
vec3 polarNight (vec2 P)
{
    float h = P.y + 0.124;
    float ah = abs (h);
    float g = fbm (vec2 (3.5 * P.x / (ah + 0.03), 4.0 / (ah + 0.035) + 0.46 * time), 5);
    float x = P.x, y = h;
    if (h <= 0.0)
    {
        x = P.x + 0.28 * ah * (g - 0.49);
        y = max (ah + (g - 0.49) * (ah * (0.52 + 0.32 * width) + 0.009), 0.001);
    }

    vec3 c = vec3 (0.003, 0.01, 0.038) + exp2 (-11.54 * y) * vec3 (0.187, 0.132, 0.212);
    c += 0.5 * clamp (6.0 * y, 0.0, 1.0) * starfield (vec2 (x, y), 0.942);

    vec3 aurora = vec3 (0.0);
    float xa = x + 0.12 * sin (0.018 * time + seed);
    for (int k = 0; k < 29; ++k)
    {
        float z = 1.2 + 0.097 * float (k);
        float b = -1.5 + 0.097 * float (k);
        float X = z * xa + 0.32 * sin (1.6 * z + 0.045 * time) + 0.16 * sin (0.03465 * time + seed);
        float f = fbm (vec2 (0.85 * X + seed, 0.9 * z - 0.0135 * time), 4);
        float offset = b + 0.65 * sin (2.25 * X + 3.0 * f + 0.036 * time) + 0.9 * f;
        float e = z * y - 0.147 - 0.135 * f - 0.048 * sin (3.0 * X + 0.045 * time);
        float f5 = fbm (vec2 (15.0 * X + 19.0 * f, z + 0.0162 * time), 4);
        float curtain = exp2 (-10.1 * abs (offset)) * ease ((e + 0.018) * 18.868) * exp (-(4.6 - 1.5 * bass) * max (e, 0.0));
        float m = ease ((0.094 * sin (0.045 * time + X) + e - 0.03) * 2.0408);
        vec3 tint = vec3 (0.025, 0.75, 0.49) + m * vec3 (0.355, -0.66, 0.3);
        aurora += curtain * tint * (2.4 * f5 * f5 + 0.14) * (level + 0.57 + 0.42 * air);
    }
    c += 0.69 * aurora;

    const vec3 ridges[3] = vec3[3] (vec3 (4.3, 0.0, 0.13), vec3 (6.149, 31.8, 0.102), vec3 (7.998, 63.6, 0.074));
    const vec3 rock[3] = vec3[3] (vec3 (0.0144, 0.0288, 0.0648), vec3 (0.00852, 0.01704, 0.03834),
                                  vec3 (0.00264, 0.00528, 0.01188));
    const vec3 snow[3] = vec3[3] (vec3 (0.072, 0.072, 0.114), vec3 (0.0408, 0.0408, 0.0646), vec3 (0.0096, 0.0096, 0.0152));
    for (int r = 0; r < 3; ++r)
    {
        float ridge = fbm (vec2 (ridges[r].x * x, seed + ridges[r].y), 6);
        float R = ridges[r].z * (1.3 * ridge + 0.3 - 0.58 * exp (-4.0 * abs (x)));
        float t = fbm (95.0 * vec2 (x, y) + ridge, 3);
        vec3 face = (t + 0.44) * rock[r] + ease ((y / max (R, 0.001) + 0.34 * t - 0.96) * 2.94) * snow[r];
        c = mix (c, face, ease ((R - y + 0.001) * 500.0));
    }

    if (h > 0.0)
        return c;
    float glint = clamp (g + 0.11, 0.0, 1.0);
    glint *= glint;
    glint *= glint;
    return c * (0.46 + 0.47 * (g - 0.49)) + vec3 (0.002, 0.006, 0.014) + 0.095 * glint * glint;
}

// World 2: banded stone of layered domain warping with glowing veins.
vec3 liquidMineral (vec2 P)
{
    vec2 q = 1.24 * rot (P, 0.15 * seed) + seed;
    float w1 = fbm (0.86 * q + 0.00264 * time, 5);
    float w2 = fbm (0.93 * q + 3.1 - 0.0022 * time, 5);
    vec2 W = vec2 (w1, w2) - 0.5;
    vec2 r = q + 1.64 * W;
    float a = fbm (r + 1.7 + 0.00396 * time, 6);
    float b = fbm (r - 2.6 - 0.0033 * time, 6);
    vec2 A = vec2 (a, b) - 0.5;
    float f = fbm (q + 2.55 * A + 0.6 * W + vec2 (0.0, 0.00352 * time), 7);
    float grain = fbm (9.0 * q + 3.0 * A, 5);
    float v = f + 0.16 * W.x + 0.048 * grain;
    float phase = 29.0 * v + 2.7 * sin (15.0 * v + 0.022 * time) + 0.022 * time;

    float k = clamp (0.68 * cos (phase) + A.y + 0.34, 0.0, 1.0);
    k *= k;
    vec3 c = vec3 (0.002, 0.006, 0.013) + k * vec3 (0.031, 0.179, 0.16);
    c = mix (c, (0.42 + 0.8 * grain) * vec3 (0.53, 0.19, 0.09), ease ((v - 0.52) * 6.667));
    c = mix (c, vec3 (0.95, 0.74, 0.53), ease ((v + 0.032 * cos (phase) - 0.62) * 10.0));
    float s = abs (sin (phase));
    c += ((0.62 + air + 2.0 * pulse) * exp2 (-92.33 * s) + 0.22 * exp2 (-11.54 * s)) * vec3 (1.0, 0.56, 0.17)
       * (grain + 0.37);
    c += pow (0.96 - 0.72 * abs (sin (3.1 * phase + 1.4 * grain)), 17.0) * vec3 (0.27, 0.65, 0.82) * (0.1 + 0.18 * body);
    return c * (0.62 + 0.52 * level);
}

// World 3: a dim blue glow behind the torus strips.
vec3 radiolaria (vec2 P)
{
    return exp2 (-5.6265 * length (P)) * vec3 (0.018, 0.09, 0.126) * fbm (3.0 * P + 0.018 * time, 4)
         + vec3 (0.001, 0.002, 0.009);
}

float duneHeight (vec2 p)
{
    p += noise (0.31 * p) * vec2 (1.8, 0.432);
    float ridge = 0.92 - 0.67 * sqrt (abs (sin (dot (p, vec2 (0.68, 0.44)) + 0.83 * noise (0.6 * p))) + 0.027);
    return ridge + 0.63 * fbm (0.38 * p, 4) + 0.065 * fbm (3.2 * p, 3);
}

// World 4: a sunset desert, ray-marched.
vec3 duneSea (vec2 P)
{
    vec3 d = normalize (vec3 (P.x, P.y - 0.118, 1.15));
    vec3 sun = normalize (vec3 (0.41 * sin (0.005616 * time + seed) - 0.32, 0.086 * sin (0.01287 * time) + 0.103, 1.0));
    float G = length (d - sun);
    vec3 sky = vec3 (0.52, 0.175, 0.094) + exp2 (-7.2135 * G) * vec3 (0.31, 0.22, 0.11);
    sky = mix (sky, vec3 (0.028, 0.009, 0.071), ease ((d.y + 0.06) * 2.381));
    sky += (2.5 * (1.0 - ease ((G - 0.055) * 1000.0)) + (0.74 + 0.71 * body) * exp2 (-17.312 * G)) * vec3 (1.0, 0.67, 0.24);
    sky += 0.073 * fbm (vec2 (4.0 * d.x + 0.00351 * time, 17.0 * d.y + 0.00351 * time), 5);
    if (d.y > 0.008)
        return sky;

    vec3 origin = vec3 (5.0 * sin (seed), 2.06, seed);
    float t = 0.4;
    for (int i = 0; i < 92; ++i)
    {
        vec3 p = origin + t * d;
        float gap = p.y - duneHeight (p.xz);
        if (gap < 0.001 + 0.00067 * t || t > 45.0)
            break;
        t += max (0.69 * gap, 0.009);
    }
    if (t > 45.0)
        return sky;

    vec3 p = origin + t * d;
    float e = 0.004 + 0.001 * t;
    vec3 n = normalize (vec3 (duneHeight (p.xz - vec2 (e, 0.0)) - duneHeight (p.xz + vec2 (e, 0.0)), 2.0 * e,
                              duneHeight (p.xz - vec2 (0.0, e)) - duneHeight (p.xz + vec2 (0.0, e))));
    float diffuse = clamp (1.6 * dot (n, sun), 0.0, 1.0);
    vec3 albedo = vec3 (0.046, 0.016, 0.045) + diffuse * vec3 (0.954, 0.382, 0.102);
    albedo *= 0.083 * sin (100.0 * (0.24 * noise (1.5 * p.xz) + 0.6 * p.x + p.z)) * exp2 (-0.3895 * t) + 0.81
            + 0.16 * noise (42.0 * p.xz);
    float shine = clamp (dot (reflect (d, n), sun), 0.0, 1.0);
    shine *= shine;
    shine *= shine;
    albedo += shine * shine * vec3 (0.36, 0.08, 0.065) * (bass + 0.4);
    return mix (albedo, sky, 1.0 - exp2 (-0.0606 * t));
}

float discRing (float rho)
{
    return ease ((rho - 0.98) * 1.538) * (1.0 - ease ((rho - 2.1) * 0.303));
}

// The light of the disc where a ray crossed it at point hit, through transmittance T.
vec3 discLight (vec2 hit, float T)
{
    float rho = length (hit);
    float phi = atan (hit.y, hit.x);
    vec2 swirl = rot (hit, 2.1 * sin (0.0153 * time) / max (rho, 0.5) + 0.002805 * time);
    float u = fbm (1.57 * swirl + seed, 5);
    float v = fbm (vec2 (18.0 * rho + 4.0 * u, 2.0 * u + 0.00935 * time), 5);
    float m = 2.68 - rho + 0.24 * u;
    float falloff = 2.34 / max (rho, 1.0);
    return discRing (rho) * (2.55 * v * v + 0.13) * (u + 0.33) * falloff * falloff * T
         * vec3 (1.0, 0.21 + 0.58 * m, 0.057 + 0.453 * m) * (1.0 - 0.63 * cos (phi)) * (0.85 + 0.8 * body);
}

// World 5: a black hole with its accretion disc, rays bent on their way through.
vec3 eventHorizon (vec2 P)
{
    vec2 turned = 1.72 * vec2 (0.987227 * P.x - 0.159318 * P.y, 0.159318 * P.x + 0.987227 * P.y);
    vec3 d = normalize (vec3 (turned, 1.0));
    vec3 position = vec3 (0.0, 0.78, -6.8);
    float T = 1.0;
    float gain = 0.31 + 0.93 * level;
    vec3 c = vec3 (0.0);
    // The disc's noise is gathered after the march, for the crossings recorded on the way with the
    // transmittance each saw: a software renderer would pay for it on every step of every ray.
    // Rays cross the disc at most three times here; more than eight are never counted.
    const int maxCrossings = 8;
    vec3 crossings[maxCrossings]; // x, z, transmittance before the crossing
    int crossed = 0;
    for (int i = 0; i < 94; ++i)
    {
        float r = length (position);
        if (r < 0.71)
        {
            T = 0.0; // fallen in
            break;
        }
        if (r > 12.0)
            break;
        float h = 0.078 * r;
        d = normalize (d - position * 0.05928 / (r * r));
        vec3 next = position + h * d;
        if ((position.y > 0.0) != (next.y > 0.0))
        {
            vec2 hit = mix (position.xz, next.xz, position.y / (position.y - next.y));
            if (crossed < maxCrossings)
                crossings[crossed++] = vec3 (hit, T);
            T *= 1.0 - 0.9 * discRing (length (hit)); // the disc hides what lies behind it
        }
        c += exp2 (-7.935 * abs (r - 1.23)) * vec3 (0.31, 0.068, 0.018) * h * T * gain;
        position = next;
    }
    for (int k = 0; k < crossed; ++k)
        c += discLight (crossings[k].xy, crossings[k].z);
    vec3 background = nebula (vec2 (d.y + 0.1 * d.z, d.x + 0.1 * d.z), 0.45 * sin (1.1206 * seed) - 0.39,
                              vec2 (0.7 * sin (0.18 * seed), 0.22 * cos (0.144 * seed)), 0.22 * sin (0.18 * seed),
                              0.0504 * seed, -0.0252 * seed);
    return c + background * T * 0.76;
}

void main()
{
    // gl_FragCoord runs from the top row down here (row 0 is the top of the picture); P has y up.
    vec2 P = (gl_FragCoord.xy - resolution * 0.5) * vec2 (1.0, -1.0) / resolution.y;
    // The program is made once per world (WORLD, defined before this source); the parameter
    // block's scene carries the same number.
#if WORLD == 0
    vec3 c = signalFlight (P);
#elif WORLD == 1
    vec3 c = polarNight (P);
#elif WORLD == 2
    vec3 c = liquidMineral (P);
#elif WORLD == 3
    vec3 c = radiolaria (P);
#elif WORLD == 4
    vec3 c = duneSea (P);
#else
    vec3 c = eventHorizon (P);
#endif

    // A slow partial rotation of the channels, then the gains of the music.
    float k = 0.5 * sin (3.1 * seed + 0.017 * time + 1.72 * scene + 0.45 * energy) + 0.5;
    k = k * k * k * 0.26;
    c += k * (c.brg - c);
    c *= vec3 (0.88 + 0.21 * body, 1.0, 0.88 + 0.29 * air);
    c *= 0.81 + 0.42 * level;
    colour = vec4 (c, 1.0);
}
