#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{
struct Studio;

// The sample browser: find, audition, trim and load library samples.
class SampleBrowser : public juce::Component
{
public:
    explicit SampleBrowser (Studio& studio);
    ~SampleBrowser() override;
    void paint (juce::Graphics& g) override;

    Studio& studio;
};
}
