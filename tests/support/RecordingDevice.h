/*
 * Each override passes its arguments to record(), which appends one Call to the log, and tests
 * then query the log by name through count() and named(). Handles from createProgram and
 * createTarget are counters starting at 0, so a recorded handle can be matched to its creation.
 * The log has no lock of its own, so reading it from another thread needs synchronisation with the
 * thread making the calls.
 */
#pragma once
#include "visuals/GpuDevice.h"
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel::test
{
// A GPU device that only records its calls. The log is shared, so a test still reads it after
// the renderer took the device; `before` runs ahead of every call and may throw or block.
struct RecordingDevice : GpuDevice
{
    struct Call
    {
        std::string name;
        // Meaning depends on the call: for draw they are program, topology, vertices and
        // instances. Unused ones stay 0.
        int a = 0, b = 0, c = 0, d = 0;
        Params params {};
    };
    struct Log
    {
        std::vector<Call> calls;
        std::function<void (const std::string&)> before;

        int count (const std::string& name) const
        {
            int n = 0;
            for (const Call& call : calls)
                n += call.name == name;
            return n;
        }
        std::vector<Call> named (const std::string& name) const
        {
            std::vector<Call> found;
            for (const Call& call : calls)
                if (call.name == name)
                    found.push_back (call);
            return found;
        }
    };

    std::shared_ptr<Log> log = std::make_shared<Log>();
    int programs = 0, targets = 0;

    // The hook runs before the append, so a call whose hook throws is absent from the log. The
    // returned reference holds only until the next record(), which may reallocate the vector.
    Call& record (const std::string& name, int a = 0, int b = 0, int c = 0, int d = 0)
    {
        if (log->before)
            log->before (name);
        log->calls.push_back ({ name, a, b, c, d, {} });
        return log->calls.back();
    }

    int createProgram (const std::string&, const std::string&) override
    {
        // Recorded before the increment, so the logged handle equals the returned one, and a
        // throwing hook uses up no handle.
        record ("createProgram", programs);
        return programs++;
    }
    int createTarget (int width, int height, TargetFormat format) override
    {
        record ("createTarget", targets, width, height, (int) format);
        return targets++;
    }
    void releaseTarget (int target) override { record ("releaseTarget", target); }
    void resetState (int width, int height) override { record ("resetState", width, height); }
    void uploadParams (const Params& params) override { record ("uploadParams").params = params; }
    void uploadInstances (const Ribbon*, int count) override { record ("uploadInstances", count); }
    void setTarget (int target) override { record ("setTarget", target); }
    void setInputs (int left, int right) override { record ("setInputs", left, right); }
    void setAdditiveBlend (bool on) override { record ("setAdditiveBlend", on ? 1 : 0); }
    void draw (int program, Topology topology, int vertices, int instances) override
    {
        record ("draw", program, (int) topology, vertices, instances);
    }
    // Opaque mid grey, so a recorded frame still makes a valid picture.
    void readBack (int target, int width, int height, uint8_t* pixels) override
    {
        record ("readBack", target, width, height);
        // Fills width * height * 4 bytes without row padding: a 2 by 2 target needs a 16-byte
        // buffer.
        for (size_t i = 0; i < (size_t) width * (size_t) height; ++i)
            std::memcpy (pixels + 4 * i, "\x80\x80\x80\xff", 4);
    }
    void finish() override { record ("finish"); }
};
}
