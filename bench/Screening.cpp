// The visuals window's paint on the message thread: the last frame stretched over the component
// alone, and with the control overlay over it, fully shown or half-way through its fade.
#include "map/Studio.h"
#include "visuals/Screening.h"
#include <benchmark/benchmark.h>

using namespace korvel;

// Args: component width (16:9) and overlay alpha in per cent.
static void ScreeningPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Studio studio;
    Screening screening (studio);
    screening.stopTimer();
    const int width = (int) state.range (0), height = width * 9 / 16;
    screening.setSize (width, height);
    const auto frame = visualRenderSize (width, height, screening.maxHeight);
    screening.lastFrame = juce::Image (juce::Image::ARGB, frame.x, frame.y, false);
    screening.lastFrame.clear (screening.lastFrame.getBounds(), juce::Colour (0xff203040));
    screening.director.request.bass = 0.6f;
    screening.director.request.width = 0.3f;
    juce::Image target (juce::Image::ARGB, width, height, false);
    for (auto _ : state)
    {
        screening.overlayAlpha = (float) state.range (1) / 100.0f;
        juce::Graphics g (target);
        screening.paint (g);
    }
    benchmark::DoNotOptimize (target.getPixelAt (width / 2, height / 2));
}
BENCHMARK (ScreeningPaint)
    ->Args ({ 1280, 0 })->Args ({ 1280, 100 })->Args ({ 1280, 50 })->Args ({ 1920, 0 })->Args ({ 1920, 100 })->Args ({ 1920, 50 })
    ->Unit (benchmark::kMillisecond);
