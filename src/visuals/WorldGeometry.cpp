/*
 * Computes the line and point geometry of worlds 0 and 3 in three dimensions, projects it to the
 * screen and appends it to the request's ribbons through a RibbonSink, which drops what cannot be
 * seen. buildSprites looks through the camera of cameraPath, whose target wanders between link
 * ends found by cablePoint; buildRibbons uses a fixed view. Both read time, features, seed and
 * frame size from the request, so these must be set first. Camera position and bass are smoothed
 * across frames by the difference in request time, so a second call at the same time moves
 * neither.
 */
#include "engine/Hash.h"
#include "map/document/LiveMap.h"
#include "visuals/VisualDirector.h"
#include <algorithm>
#include <array>
#include <cmath>

namespace korvel
{
namespace
{
constexpr float twoPi = 6.2831853071795864f;

struct Vec3
{
    float x, y, z; // in camera space z is the depth
};

Vec3 operator+ (Vec3 a, Vec3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
Vec3 operator- (Vec3 a, Vec3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
Vec3 operator* (Vec3 a, float k) { return { a.x * k, a.y * k, a.z * k }; }

// Appends ribbons of one world, dropping what lies outside the frame and its margin.
struct RibbonSink
{
    // Refers to the order's own list, so a sink must not outlive the order.
    std::vector<Ribbon>& out;
    float world;
    // Positions are in frame heights from the centre. At 16 : 9 the limit is 0.889 + 0.24 = 1.129,
    // which leaves room for glow reaching in from outside.
    float xLimit; // aspect / 2 + 0.24; the y limit is 0.75

    bool inside (float x, float y) const { return std::abs (x) <= xLimit && std::abs (y) <= 0.75f; }

    void point (float x, float y, Vec3 rgb, float halfWidth, float glow, float halo, float core = 0.0f)
    {
        // A point is a ribbon whose two ends coincide.
        if (inside (x, y))
            out.push_back ({ { x, y, x, y }, { rgb.x, rgb.y, rgb.z, halfWidth }, { glow, halo, core, world } });
    }

    void strip (float x0, float y0, float x1, float y1, Vec3 rgb, float halfWidth, float glow, float halo)
    {
        // Tests the bounding box rather than the ends: a strip from x = -2 to 2 crosses the frame
        // although neither end lies inside.
        if (std::min (x0, x1) <= xLimit && std::max (x0, x1) >= -xLimit && std::min (y0, y1) <= 0.75f
            && std::max (y0, y1) >= -0.75f)
            out.push_back ({ { x0, y0, x1, y1 }, { rgb.x, rgb.y, rgb.z, halfWidth }, { glow, halo, 0.0f, world } });
    }
};

RibbonSink sinkFor (FrameRequest& order, float world)
{
    // A height of 0 counts as 1, which avoids a division by zero.
    const float aspect = (float) order.frameWidth / (float) std::max (order.frameHeight, 1);
    return { order.ribbons, world, aspect * 0.5f + 0.24f };
}

// World 0's camera space: depth in z.
struct CameraSpace
{
    Vec3 target;
    float cy, sy, cp, sp, distance;

    explicit CameraSpace (const VisualCamera& c)
        : target { c.x, c.y, c.z }, cy (std::cos (c.yaw)), sy (std::sin (c.yaw)), cp (std::cos (c.pitch)),
          sp (std::sin (c.pitch)), distance (c.distance)
    {
    }

    Vec3 operator() (Vec3 p) const
    {
        // Turns by yaw about the vertical axis, then by pitch, and finally pushes along the depth,
        // so the target itself lands at (0, 0, distance).
        const Vec3 d = p - target;
        const float x1 = d.x * cy - d.z * sy;
        const float z1 = d.x * sy + d.z * cy;
        return { x1, z1 * sp + d.y * cp, z1 * cp - d.y * sp + distance };
    }
};

// The floor keeps the division finite. Callers drop points nearer than 0.06 or more before they
// project, since those would fly across the screen.
float projection0 (float depth) { return 0.96f / std::max (depth, 0.055f); }

Vec3 positionOf (const Constellation::Point& point) { return { point.x, point.y, point.z }; }
}

Constellation::Point VisualDirector::cablePoint (const LiveMap& map, int k) const
{
    const int links = (int) map.links.size();
    // Two neighbouring k share a link: 6 is its start and 7 its end, so the path runs along a
    // cable before it leaps to another. The modulo wraps a hash of 1 back to link 0. The
    // constellation must already hold a point for the link's ends.
    const float h = hash01 (194, k / 2);
    const int index = ((int) std::floor (h * (float) links)) % links;
    const Link& link = map.links[(size_t) index];
    const int id = k % 2 != 0 ? link.to : link.from;
    return constellation.points[(size_t) constellation.pointIndex (id)];
}

VisualCamera VisualDirector::cameraPath (const LiveMap& map)
{
    const float t = request.time;
    VisualCamera camera;
    // A steady drift of one turn in about 273 units of scene time, with a slow swing on top. The
    // pitch stays between 0.03 and 0.61, the distance between 0.94 and 2.26.
    camera.yaw = 0.23f * std::sin (0.041f * t) + 0.023f * t;
    camera.pitch = 0.29f * std::sin (0.032f * t) + 0.32f;
    const float f = 0.5f * std::sin (request.seed + 0.039f * t) + 0.5f;
    camera.distance = 0.94f + 1.32f * f;

    float target[3] {};
    // No links: the target rests at the centre (cablePoint needs at least one link).
    if (! map.links.empty())
    {
        // A uniform cubic B-spline that moves on by one control point every 24 units: t = 50 gives
        // s = 2 and u = 0.083. The weights sum to 6, and those at u = 1 (0, 1, 4, 1) match the
        // next segment's at u = 0 (1, 4, 1, 0), so the target never jumps between segments.
        const int s = (int) (t / 24.0f);
        const float u = std::fmod (t, 24.0f) / 24.0f;
        const float weights[4] { (1.0f - u) * (1.0f - u) * (1.0f - u), 3.0f * u * u * u - 6.0f * u * u + 4.0f,
                                 -3.0f * u * u * u + 3.0f * u * u + 3.0f * u + 1.0f, u * u * u };
        for (int i = 0; i < 4; ++i)
        {
            const Constellation::Point p = cablePoint (map, s + i);
            target[0] += weights[i] / 6.0f * p.x;
            target[1] += weights[i] / 6.0f * p.y;
            target[2] += weights[i] / 6.0f * p.z;
        }
        for (float& v : target)
            v *= 0.71f - 0.47f * f; // the farther the camera, the closer the target to the centre
    }

    // The cap matters when world 0 returns after a while off screen: the camera then glides to the
    // distant target instead of leaping.
    const float step = std::clamp (t - lastCameraTime, 0.0f, 0.12f);
    const float a = 1.0f - std::exp (-step / 3.0f);
    // On the first call there is no earlier position to ease from, so both stages start on the
    // target.
    if (lastCameraTime == 0.0f)
        for (int i = 0; i < 3; ++i)
            cameraStage1[i] = cameraStage2[i] = target[i];
    for (int i = 0; i < 3; ++i)
    {
        // Two low-passes in series, so that movements also begin softly; the second stage is the
        // one used.
        cameraStage1[i] += a * (target[i] - cameraStage1[i]);
        cameraStage2[i] += a * (cameraStage1[i] - cameraStage2[i]);
    }
    lastCameraTime = t;
    camera.x = cameraStage2[0];
    camera.y = cameraStage2[1];
    camera.z = cameraStage2[2];
    return camera;
}

void VisualDirector::buildSprites (const LiveMap& map)
{
    const float t = request.time;
    const CameraSpace view (cameraPath (map));
    RibbonSink sink = sinkFor (request, 0.0f);

    // Particles: four hashed spiral arms around the centre.
    for (int i = 0; i < 14800; ++i)
    {
        // The hashes depend on the index alone, so each particle keeps its place from frame to
        // frame without being stored; only the slow turn in the angle moves it.
        const float r1 = hash01 (379, i), r2 = hash01 (418, i), r3 = hash01 (819, i), r4 = hash01 (826, i),
                    r5 = hash01 (923, i);
        // The index picks one of four arms a quarter turn apart. r1 sets both winding and radius,
        // which bends the arm into a spiral, and r2 scatters particles across it.
        const float a = (float) (i % 4) * 1.5708f + 4.8f * r1 + 0.9f * (r2 - 0.5f) + 0.005f * t;
        const float R = 1.85f * r1 + 0.075f;
        float y = (r3 - 0.5f) * (0.65f * r1 + 0.44f) * r4;
        if (i % 6 == 0)
            y *= 4.0f;
        const Vec3 c = view ({ R * std::sin (a), y, R * std::cos (a) });
        if (c.z <= 0.06f)
            continue;
        // Rises from 0 at depth 0.32 to 1 at 0.07 and swells the particle as it nears the camera.
        // fadeIn dims it over the last stretch, from 0.185 down to 0.06, so that it does not
        // vanish abruptly.
        const float near = std::clamp ((0.32f - c.z) * 4.0f, 0.0f, 1.0f);
        const float fadeIn = std::clamp ((c.z - 0.06f) * 8.0f, 0.0f, 1.0f);
        const Vec3 rgb = r2 <= 0.58f ? Vec3 { 1.0f, 0.54f, 0.28f } : Vec3 { 0.32f, 0.74f, 1.0f };
        const float halfWidth = 0.00096f * r5 * r5 / (c.z + 0.63f) + 0.00037f + 0.015f * near * near;
        // The seventh power leaves few bright particles: r5 = 0.5 adds 0.003 to the glow factor,
        // r5 = 1 adds 0.36.
        const float r5p7 = r5 * r5 * r5 * r5 * r5 * r5 * r5;
        const float g = (1.0f + 0.97f * request.air) * (0.018f + 0.36f * r5p7) * smoothstep (fadeIn);
        const float k = projection0 (c.z);
        sink.point (c.x * k, c.y * k, rgb, halfWidth, g, 0.12f * g);
    }

    // Cables as arcs, with signals travelling along the active ones.
    const auto& points = constellation.points;
    // Beyond 300 points cables get fewer segments and nodes half their size. widthFactor scales
    // the cable's glow; its half width stays 0.00078.
    const bool detailed = points.size() <= 300;
    const int segments = detailed ? 12 : 3;
    const float widthFactor = detailed ? 1.0f : 0.31f;
    for (const Link& link : map.links)
    {
        const Constellation::Point& from = points[(size_t) constellation.pointIndex (link.from)];
        const Constellation::Point& to = points[(size_t) constellation.pointIndex (link.to)];
        const Vec3 A = view (positionOf (from)), B = view (positionOf (to));
        if (A.z < 0.07f && B.z < 0.07f)
            continue;
        const Vec3 rgb = link.port == portNotes   ? Vec3 { 0.15f, 1.0f, 0.73f }
                         : link.port == portAudio ? Vec3 { 0.46f, 0.64f, 1.0f }
                                                  : Vec3 { 1.0f, 0.29f, 0.42f };
        // A link with an amount of 0 carries no signal, however loud its source is. At level 0.5
        // an active cable glows with 0.086 + 0.24 = 0.326 before widthFactor.
        const float act = link.amount != 0.0f ? from.level : 0.0f;
        const float w = widthFactor * (from.silent ? 0.012f : 0.086f + 0.48f * act);
        const Vec3 AB = B - A;
        // The bow is 0 at both ends, so the cable meets its nodes, and grows with its length. It
        // is added in camera space and therefore leans the same way on screen wherever the camera
        // stands.
        const float L = 0.15f * std::sqrt (AB.x * AB.x + AB.y * AB.y + AB.z * AB.z);
        auto arc = [&] (float u)
        { return A + AB * u + Vec3 { 0.33f, 1.0f, 0.6f } * (4.0f * u * (1.0f - u) * L); };

        Vec3 previous = A;
        for (int j = 1; j <= segments; ++j)
        {
            const Vec3 next = arc ((float) j / (float) segments);
            // Each segment is tested by itself, so a cable that passes the camera loses only the
            // part that is too near.
            if (previous.z > 0.07f && next.z > 0.07f)
            {
                const float k0 = projection0 (previous.z), k1 = projection0 (next.z);
                sink.strip (previous.x * k0, previous.y * k0, next.x * k1, next.y * k1, rgb, 0.00078f, w, 0.22f * w);
            }
            previous = next;
        }

        if (act > 0.008f)
        {
            const float v = link.port == portAudio ? 0.28f : 0.19f;
            // The hash gives each cable its own phase, so signals do not march in step. A crossing
            // takes about 3.6 units of time on audio links and 5.3 on others.
            const float q = std::fmod (hash01 (link.to, link.from) + v * t, 1.0f);
            const Vec3 signal = arc (q);
            if (signal.z > 0.08f)
            {
                const float k = projection0 (signal.z);
                sink.point (signal.x * k, signal.y * k, rgb, 0.0027f, 3.0f * act, 0.46f * act);
                // The tail starts at 91 % of the way covered, so it has no length at the start and
                // grows to 9 % of the cable.
                const Vec3 tail = arc (0.91f * q);
                if (tail.z > 0.08f)
                {
                    const float kt = projection0 (tail.z);
                    sink.strip (tail.x * kt, tail.y * kt, signal.x * k, signal.y * k, rgb, 0.0011f, act, 0.14f * act);
                }
            }
        }
    }

    // Nodes: a wide halo and a bright core each.
    for (size_t j = 0; j < points.size(); ++j)
    {
        const Constellation::Point& point = points[j];
        const Vec3 c = view (positionOf (point));
        if (c.z < 0.085f)
            continue;
        Vec3 rgb { 0.24f, 0.72f, 1.0f };
        float base = 0.0037f;
        // Point 0 is tested before the kinds and gets the largest base whatever its own kind is.
        if (j == 0)
            rgb = { 1.0f, 0.62f, 0.34f }, base = 0.017f;
        else if (isInstrument (point.kind))
            rgb = { 1.0f, 0.42f, 0.17f }, base = 0.008f;
        else if (isModulator (point.kind))
            rgb = { 0.96f, 0.21f, 0.54f };
        float size = std::clamp (base / c.z, 0.001f, 0.026f);
        if (! detailed)
            size *= 0.5f;
        // A silent node ignores the pulse too, so it stays dim on a beat.
        const float b = point.silent ? 0.17f : 1.0f + 3.0f * point.level + 0.66f * request.pulse;
        const float v = b * smoothstep (std::clamp ((c.z - 0.085f) * 5.0f, 0.0f, 1.0f));
        const float k = projection0 (c.z);
        sink.point (c.x * k, c.y * k, rgb, 4.6f * size, 0.039f * v, 0.016f * v);
        sink.point (c.x * k, c.y * k, rgb, size, 2.1f * v, 0.34f * v, 0.51f * v);
    }
}

void VisualDirector::buildRibbons()
{
    const float t = request.time;
    const float step = std::clamp (t - lastTorusTime, 0.0f, 0.12f);
    smoothedBass += (1.0f - std::exp (-step / 2.4f)) * (request.bass - smoothedBass);
    lastTorusTime = t;

    const float a = 0.093f * t;
    const float m = 0.5f * std::sin (0.14f * a + request.seed) + 0.5f;
    // Seed 9.4 gives p = 3 and so 11 and 8 waves around the torus; the seed thus picks one of six
    // shapes.
    const int p = (int) request.seed % 6;
    const float cosTurn = std::cos (0.32f), sinTurn = std::sin (0.32f);
    const float cosTilt = std::cos (0.45f), sinTilt = std::sin (0.45f);
    const float glowBase = 0.022f + 0.034f * request.level;
    const float sparkGain = 0.1f + 0.28f * request.air + 0.26f * request.pulse;
    RibbonSink sink = sinkFor (request, 3.0f);

    // The waves sin (A v + B o + C a) over ring angle o and point angle v, split by angle addition
    // into a table per point and one per ring: two sines per point instead of thirteen.
    struct Wave { float v, o, a; };
    // The factors of v and o must be whole numbers, or the surface would not meet itself after a
    // full turn. Those of a only set the speed and may be fractions.
    const Wave waves[8] { { 2, 4, 0.29f }, { -4, (float) (p + 8), 0.19f }, { 3, (float) (p + 5), 0.35f }, { 9, -3, 1 },
                          { 2, 3, -0.5f }, { 6, (float) (p + 5), 0.43f }, { 1, 2, 0.34f }, { 6, 5, -1.68f } };
    // The last of the 139 points repeats the first, which closes each line; hence the division by
    // 138. The rings are not joined to each other, so there the divisor is 358 itself.
    constexpr int rings = 358, ringPoints = 139;
    struct Phase { float s, c; };
    struct PointTable { Phase waves[8]; float twist, swell, lift; };
    std::array<PointTable, ringPoints> byPoint;
    for (int j = 0; j < ringPoints; ++j)
    {
        const float v = twoPi * (float) j / 138.0f;
        for (int w = 0; w < 8; ++w)
        {
            const float x = waves[w].v * v + waves[w].a * a;
            byPoint[(size_t) j].waves[w] = { std::sin (x), std::cos (x) };
        }
        byPoint[(size_t) j].twist = std::sin (3.0f * v + a);
        byPoint[(size_t) j].swell = std::sin (v + 0.38f * a);
        byPoint[(size_t) j].lift = std::cos (v + 0.38f * a);
    }

    for (int i = 0; i < rings; ++i)
    {
        const float o = twoPi * (float) i / 358.0f;
        Phase ring[8];
        for (int w = 0; w < 8; ++w)
            ring[w] = { std::sin (waves[w].o * o), std::cos (waves[w].o * o) };
        float previousX = 0.0f, previousY = 0.0f;
        for (int j = 0; j < ringPoints; ++j)
        {
            const PointTable& point = byPoint[(size_t) j];
            float wave[8];
            for (int w = 0; w < 8; ++w)
                wave[w] = point.waves[w].s * ring[w].c + point.waves[w].c * ring[w].s;
            const float angle = o + 0.29f * point.twist + 0.24f * wave[0];
            // m blends slowly between two wave patterns, and the bass raises their height from
            // 0.14 towards 0.175. Swell here and lift in h trace the tube's cross-section around
            // the ring radius 0.58.
            const float radius = (m * wave[1] + (1.0f - m) * wave[2]) * (0.14f + 0.035f * smoothedBass) + 0.58f
                                 + 0.23f * point.swell + 0.064f * wave[3];
            const float c = radius * std::cos (angle), s = radius * std::sin (angle);
            const float h = 0.18f * wave[4] + 0.38f * point.lift + 0.095f * wave[5];
            const float x2 = s * cosTurn - c * sinTurn;
            const float z2 = c * cosTurn + s * sinTurn;
            // With the bass at most 1, the shape reaches less than 1.3 towards the viewer, so the
            // depth stays above 1.6 and needs no near test.
            const float depth = z2 * cosTilt - h * sinTilt + 2.93f;
            const float x = 1.23f * x2 / depth, y = 1.23f * (h * cosTilt + z2 * sinTilt) / depth;
            const float k = 0.5f * wave[6] + 0.5f;
            const Vec3 rgb { 0.15f + 0.85f * k, 0.88f - 0.6f * k, 1.0f - 0.78f * k };
            const float e = std::clamp (3.8f - depth, 0.17f, 1.65f);
            if (j >= 1)
            {
                const float g = glowBase * e;
                sink.strip (previousX, previousY, x, y, rgb, 0.00065f, g, 0.16f * g);
            }
            const float z = wave[7];
            // Only the crests of this wave spark, about 4 % of the points. The gain climbs from 0
            // at 0.991 to full at 1, so sparks swell and fade as the wave travels.
            if (z > 0.991f)
            {
                const float g = smoothstep (std::clamp ((z - 0.991f) * 111.0f, 0.0f, 1.0f)) * sparkGain;
                sink.point (x, y, rgb, 0.0021f, g, 0.19f * g);
            }
            previousX = x;
            previousY = y;
        }
    }
}
}
