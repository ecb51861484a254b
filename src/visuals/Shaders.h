#pragma once

// The GLSL sources of src/visuals/shaders, embedded at build time (without the version line).
namespace korvel::shaders
{
extern const char* const common;          // the parameter block and helpers every stage shares
extern const char* const fullscreen_vert; // one triangle over the whole target
extern const char* const ribbon_vert;     // a ribbon expanded into a strip
extern const char* const world_frag;      // the six worlds
extern const char* const ribbon_frag;     // a strip's glow
extern const char* const composite_frag;  // crossfade, vignette, tone map, gamma, dither
}
