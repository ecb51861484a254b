/*
 * Tests the renderer in two ways: by the calls it makes and by the pixels it returns. The first
 * group gives it a RecordingDevice and reads the log to check which programs are drawn, with how
 * many instances, and when targets are made. The second group uses a real OpenGL device and
 * compares the picture with a reference on the CPU, with an expected position, or with another
 * render. A frame goes from a FrameRequest through one pass per visible world into half-float
 * targets, then through the composite into an 8-bit target that is read back into a FrameResult.
 */
#include "support/RecordingDevice.h"
#include "support/VisualsTesting.h"
#include "visuals/GpuRenderer.h"
#include "visuals/Projector.h"
#include "visuals/VisualDirector.h"
#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

using namespace korvel;
using korvel::test::RecordingDevice;

namespace
{
// Both ends of the ribbon lie on the same point, which makes it a single sprite. The world it
// belongs to travels as a float in the last component, and glow scales red and green, with green
// at a fifth of red.
Ribbon ribbon (int world, float x = 0.0f, float y = 0.0f, float halfWidth = 0.01f, float glow = 1.0f)
{
    return { { x, y, x, y }, { 1.0f, 1.0f, 1.0f, halfWidth }, { glow, 0.2f * glow, 0.0f, (float) world } };
}

struct Recorded
{
    // The log must stay declared before the renderer: members are initialised in this order, and
    // device->log has to be read before the device is moved away. Sharing ownership lets a test
    // read the log while the renderer holds the device.
    std::shared_ptr<RecordingDevice::Log> log;
    GpuRenderer renderer;

    Recorded() : Recorded (std::make_unique<RecordingDevice>()) {}
    explicit Recorded (std::unique_ptr<RecordingDevice> device) : log (device->log), renderer (std::move (device)) {}

    // The draws of one render, in order.
    std::vector<RecordingDevice::Call> draws (const FrameRequest& order)
    {
        FrameResult result;
        // Clearing drops what was logged while the renderer was built or during an earlier render,
        // so the result belongs to this frame only.
        log->calls.clear();
        renderer.render (order, result);
        return log->named ("draw");
    }
};

FrameResult renderOnGpu (GpuRenderer& renderer, const FrameRequest& order)
{
    FrameResult result;
    renderer.render (order, result);
    return result;
}
}

TEST (GpuRenderer, WorldPassesFollowTheCrossfade)
{
    struct Case { float fade; int worldA, worldB; std::vector<int> passes; } cases[] = {
        { 0.0f, 1, 1, { 1 } },       // one world pass, then the composite
        { 0.0f, 2, 5, { 2 } },       // a target without fade is not drawn
        { 0.3f, 1, 4, { 1, 4 } },    // both worlds during a crossfade
    };
    for (const Case& c : cases)
    {
        Recorded recorded;
        const GpuRenderer& r = recorded.renderer;
        FrameRequest order = korvel::test::visualsOrder (c.worldA, 64, 36);
        order.worldB = c.worldB;
        order.fade = c.fade;
        std::vector<int> programs, expected;
        // In a logged draw, field a is the program and field d the number of instances.
        for (const auto& draw : recorded.draws (order))
            programs.push_back (draw.a);
        for (const int world : c.passes)
            expected.push_back (r.worldPrograms[world]);
        expected.push_back (r.compositeProgram);
        EXPECT_EQ (programs, expected) << c.fade;
        const auto params = recorded.log->named ("uploadParams");
        // There is one parameter upload per world pass and none for the composite, so the
        // composite works with the values of the last pass. Whatever it needs, such as fade, must
        // already be in there.
        ASSERT_EQ (params.size(), c.passes.size());
        for (size_t pass = 0; pass < c.passes.size(); ++pass)
            EXPECT_EQ (params[pass].params.scene, (float) c.passes[pass]);
        EXPECT_EQ (params.front().params.time, order.time);
        EXPECT_EQ (params.front().params.energy, order.energy);
        EXPECT_EQ (params.front().params.fade, order.fade);
        EXPECT_EQ (params.front().params.resolution[0], 64.0f);
    }
}

TEST (GpuRenderer, OnlyTheFirstRunOfAWorldsRibbonsIsDrawn)
{
    // The runs have 5, 4 and 7 ribbons, all different, so an instance count alone tells which run
    // was drawn. Merging both runs of world 0 would show up as 12.
    FrameRequest order = korvel::test::visualsOrder (0, 64, 36);
    for (int i = 0; i < 5; ++i)
        order.ribbons.push_back (ribbon (0));
    for (int i = 0; i < 4; ++i)
        order.ribbons.push_back (ribbon (3));
    for (int i = 0; i < 7; ++i)
        order.ribbons.push_back (ribbon (0)); // a second run of world 0: never drawn

    // Each full-screen pass counts as one instance. A list such as 1, 5, 1, 4, 1 reads as world 0,
    // its ribbons, world 3, its ribbons, and the composite.
    struct Case { int worldA, worldB; float fade; std::vector<int> instances; } cases[] = {
        { 0, 0, 0.0f, { 1, 5, 1 } },
        { 3, 3, 0.0f, { 1, 4, 1 } },
        { 1, 1, 0.0f, { 1, 1 } },         // a world without geometry ignores every ribbon
        { 0, 3, 0.5f, { 1, 5, 1, 4, 1 } },
        { 2, 3, 0.5f, { 1, 1, 4, 1 } },
    };
    for (const Case& c : cases)
    {
        Recorded recorded;
        order.worldA = c.worldA;
        order.worldB = c.worldB;
        order.fade = c.fade;
        std::vector<int> instances;
        for (const auto& draw : recorded.draws (order))
            instances.push_back (draw.d);
        EXPECT_EQ (instances, c.instances) << c.worldA << " -> " << c.worldB;
        // Ribbons that are not drawn must not be uploaded either, so 7 and 12 are ruled out here
        // as well.
        for (const auto& upload : recorded.log->named ("uploadInstances"))
            EXPECT_TRUE (upload.a == 5 || upload.a == 4);
    }
}

TEST (GpuRenderer, RibbonsBeyondTheBufferAreCut)
{
    Recorded recorded;
    FrameRequest order = korvel::test::visualsOrder (3, 64, 36);
    // The count has to stay above GpuRenderer::maxRibbons, or nothing would be cut and the test
    // would lose its point.
    order.ribbons.assign (130000, ribbon (3));
    recorded.draws (order);
    const auto uploads = recorded.log->named ("uploadInstances");
    ASSERT_EQ (uploads.size(), 1u);
    EXPECT_EQ (uploads[0].a, GpuRenderer::maxRibbons);
    // Draw 0 is the world's full-screen pass, so the ribbons are draw 1. The instance count must
    // be cut like the upload, or the draw would read past the data in the buffer.
    EXPECT_EQ (recorded.log->named ("draw")[1].d, GpuRenderer::maxRibbons);
}

TEST (GpuRenderer, TargetsAreRebuiltOnlyWhenTheSizeChanges)
{
    Recorded recorded;
    FrameRequest order = korvel::test::visualsOrder (1, 64, 36);
    FrameResult result;
    // The counts add up over all frames because the log is not cleared in between. A new size
    // releases the three old targets and creates three new ones; changing the width or the height
    // alone is enough, and repeating a size adds nothing.
    struct Step { int width, height, created, released; } steps[] = {
        { 64, 36, 3, 0 }, { 64, 36, 3, 0 }, { 65, 36, 6, 3 }, { 65, 37, 9, 6 }, { 65, 37, 9, 6 } };
    for (const Step& step : steps)
    {
        order.frameWidth = step.width;
        order.frameHeight = step.height;
        recorded.renderer.render (order, result);
        EXPECT_EQ (recorded.log->count ("createTarget"), step.created) << step.width << " x " << step.height;
        EXPECT_EQ (recorded.log->count ("releaseTarget"), step.released);
        EXPECT_EQ (result.width, step.width);
        EXPECT_EQ (result.pixels.size(), (size_t) step.width * step.height * 4);
        // The targets exist before the first draw of the frame.
        const auto& calls = recorded.log->calls;
        const auto lastCreate = std::find_if (calls.rbegin(), calls.rend(), [] (auto& c) { return c.name == "createTarget"; });
        const auto lastDraw = std::find_if (calls.rbegin(), calls.rend(), [] (auto& c) { return c.name == "draw"; });
        // Both distances are measured from the end of the log, so the larger one is the earlier
        // call. This also holds for frames that create nothing, where the last creation lies in an
        // older frame.
        EXPECT_GT (lastCreate - calls.rbegin(), lastDraw - calls.rbegin());
    }
    const auto halves = recorded.log->named ("createTarget");
    // The world targets keep linear colour above 1 for the composite's tone curve, while the last
    // of the three holds the finished 8-bit pixels.
    EXPECT_EQ (halves[0].d, (int) TargetFormat::halfFloat);
    EXPECT_EQ (halves[2].d, (int) TargetFormat::bgra8);
}

// ---- On the real device (OpenGL through EGL, Mesa's llvmpipe here) ----

namespace
{
// The composite of one constant linear colour per slot, as the renderer's last stage computes it.
uint8_t compositeReference (float left, float right, float fade, float px, float py, int width, int height)
{
    auto fract = [] (float v) { return v - std::floor (v); };
    float c = left;
    // The branch is needed for more than speed: 0 * NaN is still NaN, so mixing at fade 0 would
    // let a bad value in the second slot spoil the result.
    if (fade > 0.0f)
        c = c + fade * (right - c);
    const float qx = px / (float) width - 0.5f, qy = py / (float) height - 0.5f;
    // The factor falls from 1.24 in the centre to 1.24 - 0.97 * 0.5 = 0.755 in the corners.
    c *= 1.24f - 0.97f * (qx * qx + qy * qy);
    // Brings any brightness into 0 to 1: an input of 1 gives 2.54 / 3.16, about 0.80. A NaN passes
    // through clamp unchanged, which is why it is replaced right after, before the power and the
    // conversion to a byte.
    c = std::clamp (c * (2.51f * c + 0.03f) / (c * (2.43f * c + 0.59f) + 0.14f), 0.0f, 1.0f);
    if (std::isnan (c))
        c = 0.0f;
    c = std::pow (c, 0.45455f);
    float h[3] { fract (px * 0.1031f), fract (py * 0.103f), fract (px * 0.0973f) };
    const float d = h[0] * (h[1] + 33.33f) + h[1] * (h[2] + 33.33f) + h[2] * (h[0] + 33.33f);
    for (float& v : h)
        v += d;
    // The noise lies between -0.5 and 0.5, so it moves the value by at most 0.0025, about 0.64 of
    // an 8-bit step.
    const float n = fract ((h[0] + h[1]) * h[2]) - 0.5f;
    c = std::clamp (c + 0.005f * n, 0.0f, 1.0f);
    return (uint8_t) std::lround (c * 255.0f);
}

// One triangle with corners (-1, -1), (3, -1) and (-1, 3) covers the whole target. The corners
// come from the vertex index, so no vertex data is needed.
const char* fullScreenVertex = "void main() { gl_Position = vec4 (gl_VertexID == 1 ? 3.0 : -1.0, "
                               "gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0); }";

// The text may be three numbers or one vec3 expression, since both complete a vec4 when followed
// by the alpha.
std::string constantFragment (const std::string& rgb)
{
    return "out vec4 colour; void main() { colour = vec4 (" + rgb + ", 1.0); }";
}
}

TEST (GpuRenderer, CompositeMatchesItsReferenceWithinOneStep)
{
    const int width = 41, height = 23;
    struct Case { const char* name; std::string leftRgb, rightRgb; float left[3], right[3]; float fade; } cases[] = {
        { "plain", "0.25, 0.5, 1.75", "0.0", { 0.25f, 0.5f, 1.75f }, { 0, 0, 0 }, 0.0f },
        { "bright", "3.0, 0.125, 0.0", "0.0", { 3.0f, 0.125f, 0.0f }, { 0, 0, 0 }, 0.0f },
        { "crossfade", "0.25, 0.5, 1.0", "2.0, 0.0, 0.75", { 0.25f, 0.5f, 1.0f }, { 2.0f, 0.0f, 0.75f }, 0.375f },
        // Slot 1 holding NaN is ignored without a crossfade; NaN in slot 0 becomes black.
        { "stale slot 1", "0.5, 0.25, 0.125", "uintBitsToFloat (0x7fc00000u)", { 0.5f, 0.25f, 0.125f }, { 0, 0, 0 }, 0.0f },
        { "NaN", "vec3 (uintBitsToFloat (0x7fc00000u))", "0.0", { NAN, NAN, NAN }, { 0, 0, 0 }, 0.0f },
    };
    GpuRenderer renderer (makeGlDevice());
    // The targets are made here because this test does not call render: it fills the two world
    // slots itself and then runs only the composite.
    renderer.resize (width, height);
    GpuDevice& device = *renderer.device;
    for (const Case& c : cases)
    {
        const int leftFill = device.createProgram (fullScreenVertex, constantFragment (c.leftRgb));
        // The second colour is wrapped in vec3 so that a single number such as 0.0 is enough. The
        // first is passed as it stands and must supply all three components.
        const int rightFill = device.createProgram (fullScreenVertex, constantFragment ("vec3 (" + c.rightRgb + ")"));
        Params params {};
        params.resolution[0] = (float) width;
        params.resolution[1] = (float) height;
        params.fade = c.fade;
        device.uploadParams (params);
        // Without blending, each fill replaces what the previous case left in the slot instead of
        // adding to it.
        device.setAdditiveBlend (false);
        device.setTarget (renderer.frames[0]);
        device.draw (leftFill, Topology::triangles, 3, 1);
        device.setTarget (renderer.frames[1]);
        device.draw (rightFill, Topology::triangles, 3, 1);
        device.setTarget (renderer.finalTarget);
        device.setInputs (renderer.frames[0], renderer.frames[1]);
        device.draw (renderer.compositeProgram, Topology::triangles, 3, 1);
        // The next case draws into these two frames again. OpenGL leaves the result undefined when
        // a texture is read and drawn to at the same time, so they are unbound first.
        device.setInputs (-1, -1);
        std::vector<uint8_t> pixels ((size_t) width * height * 4);
        device.readBack (renderer.finalTarget, width, height, pixels.data());

        int worst = 0, total = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int channel = 0; channel < 3; ++channel) // B, G, R in memory
                {
                    const int rgb = 2 - channel;
                    const uint8_t expected = compositeReference (c.left[rgb], c.right[rgb], c.fade, (float) x + 0.5f,
                                                                 (float) y + 0.5f, width, height);
                    const int error = std::abs ((int) pixels[((size_t) y * width + x) * 4 + channel] - expected);
                    worst = std::max (worst, error);
                    total += error;
                }
        EXPECT_LE (worst, 1) << c.name;
        // Rounding alone differs now and then; a changed curve shifts many pixels by a step.
        EXPECT_LT (total / (3.0 * width * height), 0.1) << c.name;
    }
}

TEST (GpuRenderer, OddSizesGiveExactlyTheirPixelsFullyOpaque)
{
    GpuRenderer renderer (makeGlDevice());
    // One renderer handles all sizes in turn, so the targets both shrink and grow between frames.
    // The exact byte count also shows that rows follow each other without padding.
    const std::pair<int, int> sizes[] { { 37, 21 }, { 1, 1 }, { 333, 7 }, { 8, 8 } };
    for (auto [width, height] : sizes)
    {
        const FrameResult result = renderOnGpu (renderer, korvel::test::visualsOrder (2, width, height));
        EXPECT_EQ (result.width, width);
        EXPECT_EQ (result.height, height);
        ASSERT_EQ (result.pixels.size(), (size_t) width * height * 4);
        for (size_t i = 3; i < result.pixels.size(); i += 4)
            ASSERT_EQ (result.pixels[i], 255) << width << " x " << height << " at " << i / 4;
    }
}

TEST (GpuRenderer, RowsComeTopToBottomAndColumnsLeftToRight)
{
    // One bright sprite up and to the right of the centre of world 3's dim glow.
    FrameRequest order = korvel::test::visualsOrder (3, 96, 54);
    order.ribbons.push_back (ribbon (3, 0.5f, 0.3f, 0.01f, 40.0f));
    GpuRenderer renderer (makeGlDevice());
    const FrameResult result = renderOnGpu (renderer, order);
    int brightest = 0, row = -1, column = -1;
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
            if (const int green = result.pixels[((size_t) y * result.width + x) * 4 + 1]; green > brightest)
                brightest = green, row = y, column = x;
    // (0.5, 0.3) frame heights from the centre: 48 + 27 = column 75, 27 - 16.2 = row 10.8 from the top.
    EXPECT_NEAR (column, 75.0, 1.0);
    EXPECT_NEAR (row, 10.8, 1.0);
}

TEST (GpuRenderer, PanNeverChangesAPixelAndRendersRepeatExactly)
{
    VisualDirector director;
    const LiveMap map = korvel::test::visualsMap (40, 60);
    GpuRenderer renderer (makeGlDevice());
    GpuRenderer second (makeGlDevice()); // two devices alive on one thread, as the visual self-test has
    for (int world = 0; world < worldCount; ++world)
    {
        FrameRequest order = korvel::test::visualsOrder (world, 96, 54);
        // The director builds the world's ribbons from the map into its own request. They are
        // copied once, before the pan is flipped, so the three renders differ in nothing but the
        // device or the pan value.
        director.request = order;
        director.updateScene (map, false);
        order.ribbons = director.request.ribbons;
        const FrameResult first = renderOnGpu (renderer, order);
        const FrameResult again = renderOnGpu (second, order);
        order.pan = -order.pan;
        const FrameResult panned = renderOnGpu (renderer, order);
        EXPECT_EQ (first.pixels, again.pixels) << worldNames[world];
        EXPECT_EQ (first.pixels, panned.pixels) << worldNames[world];
    }
}

TEST (GpuRenderer, EveryWorldDrawsAPicture)
{
    // Thumbnails kept under the build folder, to look at.
    const juce::File folder = juce::File (KORVEL_BINARY_DIR).getChildFile ("visuals");
    folder.createDirectory();
    VisualDirector director;
    const LiveMap map = korvel::test::visualsMap (60, 90);
    GpuRenderer renderer (makeGlDevice());
    for (int world = 0; world < worldCount; ++world)
        for (const bool geometry : { true, false })
        {
            // Only world 3 is also drawn without ribbons.
            if (! geometry && world != 3)
                continue;
            FrameRequest order = korvel::test::visualsOrder (world, 192, 108);
            if (geometry)
            {
                director.request = order;
                director.updateScene (map, false);
                order.ribbons = director.request.ribbons;
            }
            const FrameResult result = renderOnGpu (renderer, order);
            // The extremes start at the wrong ends, 255 for the lowest and 0 for the highest, so
            // the first pixel sets both.
            int low[3] { 255, 255, 255 }, high[3] {};
            double mean[3] {}; // B, G, R
            for (size_t i = 0; i < result.pixels.size(); i += 4)
                for (int c = 0; c < 3; ++c)
                {
                    low[c] = std::min (low[c], (int) result.pixels[i + (size_t) c]);
                    high[c] = std::max (high[c], (int) result.pixels[i + (size_t) c]);
                    mean[c] += result.pixels[i + (size_t) c] / (result.pixels.size() / 4.0);
                }
            const juce::String name = worldNames[world] + (geometry ? "" : " bare");
            if (geometry)
            {
                EXPECT_GE (high[1] - low[1], 32) << name; // a picture, not a flat fill
            }
            else
            {
                // Without its strips, an almost black, faintly blue picture.
                EXPECT_LE ((mean[0] + mean[1] + mean[2]) / 3.0, 32.0) << name;
                EXPECT_GT (mean[0], mean[2]) << name;
            }

            juce::PNGImageFormat png;
            juce::FileOutputStream out (folder.getChildFile (name + ".png"));
            // JUCE opens an existing file for writing at its end. Going back to the start and
            // truncating makes each run replace the old picture instead of appending to it.
            out.setPosition (0);
            out.truncate();
            png.writeImageToStream (frameImage (result), out);
        }
}

TEST (GpuRenderer, FailuresReportTheOpenGlErrorAndAFreshDeviceRecovers)
{
    std::unique_ptr<GpuRenderer> renderer;
    FrameResult result;
    FrameRequest order = korvel::test::visualsOrder (3, 100000, 8); // beyond any texture size limit
    // The renderer pointer starts out null and renderVisualFrame fills it through the factory.
    // When a frame fails, the error goes into the result and the renderer is dropped, so the next
    // call starts with a new device.
    renderVisualFrame (renderer, order, result, makeGlDevice);
    EXPECT_TRUE (juce::String (result.error).startsWith ("OpenGL error ")) << result.error;
    EXPECT_EQ (renderer, nullptr);
    EXPECT_EQ (result.width, 0);

    order.frameWidth = 16;
    // The same result object is used again, so this also checks that a good frame clears the old
    // error text.
    renderVisualFrame (renderer, order, result, makeGlDevice);
    EXPECT_EQ (result.error, "");
    EXPECT_NE (renderer, nullptr);
    EXPECT_EQ (result.pixels.size(), (size_t) 16 * 8 * 4);

    // A program that does not compile names the code and the compiler's first line.
    try
    {
        renderer->device->createProgram ("void main() {}", "void main() { undeclared = 1.0; }");
        ADD_FAILURE() << "compiled";
    }
    catch (const std::runtime_error& failure)
    {
        const std::string text = failure.what(), prefix = "OpenGL error 1282 · ";
        // A search backwards from position 0 can match only at the very start, so this tests for
        // the prefix. The size check then asks for some compiler text after it.
        EXPECT_EQ (text.rfind (prefix, 0), 0u) << text;
        EXPECT_GT (text.size(), prefix.size() + 4) << text;
    }
}
