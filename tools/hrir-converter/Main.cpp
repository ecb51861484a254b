// hrir-converter: writes Korvel's built-in HRIR table from the MIT KEMAR measurements.
//
//   hrir-converter <MIT_KEMAR_normal_pinna.sofa> <Kemar.bin>
//
// The table: 247 directions x 128 taps x 2 ears, int16 little-endian, left and right
// interleaved per tap, 44100 Hz. Directions go by elevation row (-30, -20, ..., 30 degrees),
// then azimuth 0..180: rows -30 and 30 in 6-degree steps (31 entries), the others in
// 5-degree steps (37 entries). Positive azimuths lie to the listener's right; the player
// mirrors them for the left side.
//
// How each grid point is taken:
// - Direction: the nearest measured direction by great-circle angle. MIT KEMAR was measured
//   on exactly this grid (5-degree steps from -20 to 20 degrees of elevation, 6-degree steps
//   at -30 and 30), so every point is a measurement, never an interpolation; the converter
//   refuses an input whose nearest measurement lies more than 0.5 degree away. SOFA counts
//   azimuth anticlockwise (90 = left), so table azimuth a is measurement azimuth 360 - a.
// - Ears: the receiver on the listener's left (positive y, or an azimuth between 0 and 180
//   when receivers are given in spherical coordinates) is the left ear.
// - Length: the 512-tap measurements are cut to 128 taps starting at sample 24. The first 24
//   samples come before the sound reaches either ear in any direction (no response passes a
//   tenth of its peak before sample 28), and they are dropped from every response alike, so
//   the delays between ears and between directions stay as measured; the cut keeps at least
//   90 % of every response's energy. The last 16 taps fade out with a half Hann window so the
//   cut adds no step.
// - Scaling: the measured samples are 16-bit values / 32768, so they are multiplied by
//   32768 and rounded to the nearest integer (clamped to int16): unfaded taps are the
//   measured samples exactly, and the player's scaling by 2^-15 gives back the measurement.
#include <mysofa.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int rowCount = 7;
constexpr int directionCount = 247;
constexpr int tapCount = 128;
constexpr int firstSample = 24;
constexpr int fadeLength = 16;
constexpr double maxOffsetDegrees = 0.5;
constexpr double pi = 3.14159265358979323846;

struct Direction
{
    double azimuth, elevation;
};

std::vector<Direction> tableGrid()
{
    std::vector<Direction> grid;
    for (int row = 0; row < rowCount; ++row)
    {
        const bool coarse = row == 0 || row == rowCount - 1;
        const int step = coarse ? 6 : 5;
        for (int azimuth = 0; azimuth <= 180; azimuth += step)
            grid.push_back ({ (double) azimuth, row * 10.0 - 30.0 });
    }
    return grid;
}

double angleBetween (double az1, double el1, double az2, double el2)
{
    const double d = pi / 180.0;
    const double c = std::sin (el1 * d) * std::sin (el2 * d)
                   + std::cos (el1 * d) * std::cos (el2 * d) * std::cos ((az1 - az2) * d);
    return std::acos (std::fmax (-1.0, std::fmin (1.0, c))) / d;
}

int16_t toTableValue (float sample, int tap)
{
    double v = (double) sample * 32768.0;
    if (tap >= tapCount - fadeLength)
        v *= 0.5 * (1.0 + std::cos (pi * (tap - (tapCount - fadeLength - 1)) / (fadeLength + 1)));
    const long rounded = std::lround (v);
    return (int16_t) (rounded > 32767 ? 32767 : (rounded < -32768 ? -32768 : rounded));
}

// Cartesian receivers lie on the left at positive y, spherical ones at azimuths 0..180.
bool receiverLeftSide (const MYSOFA_ARRAY& positions, int receiver)
{
    const float* p = positions.values + 3 * receiver;
    for (const MYSOFA_ATTRIBUTE* a = positions.attributes; a != nullptr; a = a->next)
        if (std::strcmp (a->name, "Type") == 0 && std::strcmp (a->value, "spherical") == 0)
            return std::fmod (p[0] + 360.0f, 360.0f) > 0.0f && std::fmod (p[0] + 360.0f, 360.0f) < 180.0f;
    return p[1] > 0.0f;
}

int fail (const char* text)
{
    std::fprintf (stderr, "hrir-converter: %s\n", text);
    return 1;
}
}

int main (int argc, char** argv)
{
    if (argc != 3)
        return fail ("usage: hrir-converter <input.sofa> <output.bin>");

    int err = 0;
    MYSOFA_HRTF* hrtf = mysofa_load (argv[1], &err);
    if (hrtf == nullptr || err != MYSOFA_OK)
        return fail ("cannot read the SOFA file");
    const bool shapeOk = hrtf->R == 2 && hrtf->N >= (unsigned) (firstSample + tapCount)
                      && hrtf->DataSamplingRate.elements >= 1 && hrtf->DataSamplingRate.values[0] == 44100.0f
                      && hrtf->ReceiverPosition.elements >= 6;
    if (! shapeOk)
    {
        mysofa_free (hrtf);
        return fail ("expected two receivers, at least 152 taps at 44100 Hz");
    }
    // Read before the conversion to spherical coordinates, which converts receivers too.
    const int leftReceiver = receiverLeftSide (hrtf->ReceiverPosition, 0) ? 0 : 1;
    mysofa_tospherical (hrtf);

    std::vector<uint8_t> bytes;
    bytes.reserve ((size_t) directionCount * tapCount * 2 * 2);
    for (const Direction& want : tableGrid())
    {
        const double measuredAzimuth = std::fmod (360.0 - want.azimuth, 360.0);
        int nearest = -1;
        double nearestAngle = 1.0e9;
        for (unsigned m = 0; m < hrtf->M; ++m)
        {
            const float* position = hrtf->SourcePosition.values + 3 * m;
            const double angle = angleBetween (measuredAzimuth, want.elevation, position[0], position[1]);
            if (angle < nearestAngle)
            {
                nearestAngle = angle;
                nearest = (int) m;
            }
        }
        if (nearest < 0 || nearestAngle > maxOffsetDegrees)
        {
            mysofa_free (hrtf);
            return fail ("the input was not measured on the table's grid");
        }

        const float* left = hrtf->DataIR.values + ((size_t) nearest * 2 + (size_t) leftReceiver) * hrtf->N;
        const float* right = hrtf->DataIR.values + ((size_t) nearest * 2 + (size_t) (1 - leftReceiver)) * hrtf->N;
        for (int tap = 0; tap < tapCount; ++tap)
            for (const float* ear : { left, right })
            {
                const uint16_t v = (uint16_t) toTableValue (ear[firstSample + tap], tap);
                bytes.push_back ((uint8_t) (v & 0xff));
                bytes.push_back ((uint8_t) (v >> 8));
            }
    }
    mysofa_free (hrtf);

    FILE* out = std::fopen (argv[2], "wb");
    if (out == nullptr)
        return fail ("cannot open the output file");
    const bool written = std::fwrite (bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose (out) != 0 || ! written)
        return fail ("cannot write the output file");
    return 0;
}
