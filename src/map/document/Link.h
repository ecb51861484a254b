#pragma once

namespace korvel
{
// One cable. `to` 0 is the master output.
struct Link
{
    int from = 0;
    int to = 0;
    int port = 0;       // Port 0..16
    float amount = 0.0f; // 0..1 on ports 0 and 1, -1..1 on the others
};
}
