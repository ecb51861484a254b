// OpenGL and EGL only: juce_opengl declares its own GL symbols and must stay out of this file.
#define GL_GLEXT_PROTOTYPES 1
#include "visuals/GpuDevice.h"
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace korvel
{
namespace
{
// Capacity of the instance buffer, allocated in full: 120000 ribbons of 48 bytes are 5,760,000
// bytes. uploadInstances refuses a larger count.
constexpr int maxInstances = 120000;

// Common exit for EGL errors, GL errors and incomplete framebuffers; the number in the text is
// whichever code the caller passes.
[[noreturn]] void fail (long code, const std::string& detail = {})
{
    throw std::runtime_error ("OpenGL error " + std::to_string (code) + (detail.empty() ? "" : " · " + detail));
}

// glGetError also clears the flag it returns. Methods call this at their end so that an error
// surfaces in the call that caused it, not in a later one.
void checkGl()
{
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        fail ((long) error);
}

// A failed compile or link: the code with the first line of the log; the object is deleted.
[[noreturn]] void failWithLog (GLuint object, void (*getLog) (GLuint, GLsizei, GLsizei*, GLchar*),
                               void (*remove) (GLuint))
{
    // Zero-filled and offered one byte short, so the text is terminated even if the driver writes
    // nothing. The log has to be read before the object is removed.
    char log[512] {};
    getLog (object, sizeof (log) - 1, nullptr, log);
    remove (object);
    fail ((long) GL_INVALID_OPERATION, std::string (log, std::strcspn (log, "\n")));
}

// Matches whole names in a space-separated list. A bare strstr would also find a name that is only
// the beginning of a longer one, so both neighbouring characters are checked and the search moves
// on after a partial hit. A null list, which a failed query returns, contains nothing.
bool listed (const char* extensions, const char* name)
{
    if (extensions == nullptr)
        return false;
    const size_t length = std::strlen (name);
    for (const char* at = std::strstr (extensions, name); at != nullptr; at = std::strstr (at + 1, name))
        if ((at == extensions || at[-1] == ' ') && (at[length] == ' ' || at[length] == 0))
            return true;
    return false;
}

// Result of opening the display: either a usable display, or EGL_NO_DISPLAY with the error that
// each later GlDevice constructor reports.
struct ProcessDisplay
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLint error = EGL_SUCCESS;
};

// One EGL display for the life of the process, never terminated: terminating it while another
// renderer's context lives breaks that renderer, and leak checkers count it as a leak.
const ProcessDisplay& processDisplay()
{
    // A local static is initialised once, even when several threads arrive together. A failure is
    // kept as well, so it isn't retried within the process.
    static const ProcessDisplay shared = []
    {
        ProcessDisplay d;
        const char* clientExtensions = eglQueryString (EGL_NO_DISPLAY, EGL_EXTENSIONS);
        // A non-null pointer from eglGetProcAddress doesn't prove support, so the extension list
        // is consulted too.
        auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC) eglGetProcAddress ("eglGetPlatformDisplayEXT");
        // Mesa's surfaceless platform needs no window system; elsewhere the default display serves.
        if (getPlatformDisplay != nullptr && listed (clientExtensions, "EGL_MESA_platform_surfaceless"))
            d.display = getPlatformDisplay (EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d.display == EGL_NO_DISPLAY)
            d.display = eglGetDisplay (EGL_DEFAULT_DISPLAY);
        if (d.display == EGL_NO_DISPLAY || eglInitialize (d.display, nullptr, nullptr) != EGL_TRUE)
        {
            // Read at once, since the next EGL call on this thread would overwrite the code.
            d.error = eglGetError();
            d.display = EGL_NO_DISPLAY;
        }
        return d;
    }();
    return shared;
}

// A texture and the framebuffer that draws into it. A framebuffer of 0 marks a released slot.
struct Target
{
    GLuint texture = 0, framebuffer = 0;
};

// One OpenGL 3.3 core context without a window surface, so drawing goes into the textures made by
// createTarget. Programs and targets are handed out as indices into the two vectors and belong to
// this device alone. Before drawing, resetState binds the parameter block, the ribbon texture and
// the vertex array that draw relies on; uploads, setTarget, setInputs and setAdditiveBlend then
// choose what a draw reads and how it writes. Failures leave as exceptions.
struct GlDevice final : GpuDevice
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint vertexArray = 0, paramsBuffer = 0, instanceBuffer = 0, instanceTexture = 0;
    std::vector<GLuint> programs;
    std::vector<Target> targets; // indexed by handle; released ones stay zero

    GlDevice()
    {
        const ProcessDisplay& shared = processDisplay();
        if (shared.display == EGL_NO_DISPLAY)
            fail (shared.error);
        display = shared.display;
        // The bound API is a per-thread setting that decides which kind of context
        // eglCreateContext makes; the default is OpenGL ES.
        if (eglBindAPI (EGL_OPENGL_API) != EGL_TRUE)
            fail (eglGetError());

        // With no surface to match, a context needs no config where the extension allows that.
        // Otherwise the first config able to render desktop OpenGL is taken.
        EGLConfig config = EGL_NO_CONFIG_KHR;
        if (! listed (eglQueryString (display, EGL_EXTENSIONS), "EGL_KHR_no_config_context"))
        {
            const EGLint wanted[] { EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE };
            EGLint found = 0;
            if (eglChooseConfig (display, wanted, &config, 1, &found) != EGL_TRUE || found < 1)
                fail (eglGetError());
        }
        const EGLint attributes[] { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE };
        context = eglCreateContext (display, config, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT)
            fail (eglGetError());
        // The destructor doesn't run for an object whose constructor throws, so the context and
        // whatever was already created are released here.
        try
        {
            makeCurrent();
            glGenVertexArrays (1, &vertexArray);
            glGenBuffers (1, &paramsBuffer);
            glBindBuffer (GL_UNIFORM_BUFFER, paramsBuffer);
            // Only reserves the storage; uploadParams overwrites it in place, so the size has to
            // stay that of Params.
            glBufferData (GL_UNIFORM_BUFFER, sizeof (Params), nullptr, GL_DYNAMIC_DRAW);
            glGenBuffers (1, &instanceBuffer);
            glBindBuffer (GL_TEXTURE_BUFFER, instanceBuffer);
            glBufferData (GL_TEXTURE_BUFFER, (GLsizeiptr) maxInstances * (GLsizeiptr) sizeof (Ribbon), nullptr,
                          GL_STREAM_DRAW);
            glGenTextures (1, &instanceTexture);
            glBindTexture (GL_TEXTURE_BUFFER, instanceTexture);
            // The texture is a view of the buffer, not a copy, so later uploads show through it
            // without attaching again. Each Ribbon spans three RGBA32F texels: ends, tint and
            // flare.
            glTexBuffer (GL_TEXTURE_BUFFER, GL_RGBA32F, instanceBuffer);
            checkGl();
        }
        catch (...)
        {
            release();
            throw;
        }
    }

    ~GlDevice() override { release(); }

    // Harmless to call twice, because the context is cleared at the end and checked at the start.
    void release()
    {
        if (context == EGL_NO_CONTEXT)
            return;
        // Object names mean something only in their own context, so nothing is deleted unless that
        // context is current. Otherwise destroying the context below has to take the objects with
        // it.
        if (eglGetCurrentContext() == context || eglMakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        {
            for (Target& target : targets)
                deleteTarget (target);
            for (GLuint program : programs)
                glDeleteProgram (program);
            // GL ignores the name 0 in these deletes, so a device that failed half-way through
            // construction passes through here as well.
            glDeleteTextures (1, &instanceTexture);
            glDeleteBuffers (1, &instanceBuffer);
            glDeleteBuffers (1, &paramsBuffer);
            glDeleteVertexArrays (1, &vertexArray);
            // A context that is still current would only be marked for destruction, so it is
            // detached first.
            eglMakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext (display, context);
        context = EGL_NO_CONTEXT;
    }

    // Several devices may share a thread: each call makes its own context current first.
    void makeCurrent()
    {
        if (eglGetCurrentContext() != context
            && eglMakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE)
            fail (eglGetError());
    }

    // Clearing the pair makes targetOf reject the handle from now on and a second delete do
    // nothing.
    static void deleteTarget (Target& target)
    {
        glDeleteFramebuffers (1, &target.framebuffer);
        glDeleteTextures (1, &target.texture);
        target = {};
    }

    // Throws for an unknown or released handle, so callers never bind framebuffer 0 by mistake.
    const Target& targetOf (int handle) const
    {
        if (handle < 0 || handle >= (int) targets.size() || targets[(size_t) handle].framebuffer == 0)
            fail ((long) GL_INVALID_VALUE);
        return targets[(size_t) handle];
    }

    static GLuint compile (GLenum stage, const std::string& source)
    {
        // The version line must come before everything else in a shader, so the sources passed in
        // must not carry their own.
        const std::string text = "#version 330 core\n" + source;
        const GLchar* pointer = text.c_str();
        const GLuint shader = glCreateShader (stage);
        glShaderSource (shader, 1, &pointer, nullptr);
        glCompileShader (shader);
        GLint ok = GL_FALSE;
        glGetShaderiv (shader, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE)
            failWithLog (shader, glGetShaderInfoLog, glDeleteShader);
        return shader;
    }

    int createProgram (const std::string& vertexSource, const std::string& fragmentSource) override
    {
        makeCurrent();
        const GLuint vertex = compile (GL_VERTEX_SHADER, vertexSource);
        GLuint fragment = 0;
        try
        {
            fragment = compile (GL_FRAGMENT_SHADER, fragmentSource);
        }
        catch (...)
        {
            // The vertex shader isn't attached to a program yet, so nothing else would delete it.
            glDeleteShader (vertex);
            throw;
        }
        const GLuint program = glCreateProgram();
        glAttachShader (program, vertex);
        glAttachShader (program, fragment);
        glLinkProgram (program);
        // After a successful link the program keeps its executable; the attached shaders are only
        // marked here and disappear together with the program.
        glDeleteShader (vertex);
        glDeleteShader (fragment);
        GLint ok = GL_FALSE;
        glGetProgramiv (program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE)
            failWithLog (program, glGetProgramInfoLog, glDeleteProgram);
        // Stored before the uniform setup, so that release still deletes the program if the check
        // below throws.
        programs.push_back (program);

        // Fixed slots: the parameter block at 0, the frames at units 0 and 1, the ribbons at 2.
        if (const GLuint block = glGetUniformBlockIndex (program, "Params"); block != GL_INVALID_INDEX)
            glUniformBlockBinding (program, block, 0);
        // glUniform1i writes to the program in use. A sampler the linker dropped has no location
        // and is skipped, so programs may use just some of the three.
        glUseProgram (program);
        const std::pair<const char*, GLint> samplers[] { { "leftFrame", 0 }, { "rightFrame", 1 }, { "strips", 2 } };
        for (auto [name, unit] : samplers)
            if (const GLint location = glGetUniformLocation (program, name); location >= 0)
                glUniform1i (location, unit);
        glUseProgram (0);
        checkGl();
        return (int) programs.size() - 1;
    }

    int createTarget (int width, int height, TargetFormat format) override
    {
        makeCurrent();
        Target target;
        glGenTextures (1, &target.texture);
        glBindTexture (GL_TEXTURE_2D, target.texture);
        // RGBA16F keeps sums above 1, as additive blending can produce; RGBA8 clamps them to 1
        // when they are written.
        const bool half = format == TargetFormat::halfFloat;
        glTexImage2D (GL_TEXTURE_2D, 0, half ? GL_RGBA16F : GL_RGBA8, width, height, 0, GL_RGBA,
                      half ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        // The default minification filter expects mipmaps, and without them the texture would
        // count as incomplete. Nearest filtering with a maximum level of 0 makes the single level
        // enough.
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture (GL_TEXTURE_2D, 0);
        glGenFramebuffers (1, &target.framebuffer);
        glBindFramebuffer (GL_FRAMEBUFFER, target.framebuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
        const GLenum status = glCheckFramebufferStatus (GL_FRAMEBUFFER);
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        // An incomplete framebuffer raises no GL error by itself, so both are tested. The target
        // isn't in the list yet and has to be deleted here.
        if (const GLenum error = glGetError(); error != GL_NO_ERROR || status != GL_FRAMEBUFFER_COMPLETE)
        {
            deleteTarget (target);
            fail ((long) (error != GL_NO_ERROR ? error : status));
        }
        targets.push_back (target);
        return (int) targets.size() - 1;
    }

    void releaseTarget (int handle) override
    {
        makeCurrent();
        // Unlike targetOf, this ignores a handle out of range. The slot stays in the vector,
        // because erasing it would shift the handles after it.
        if (handle >= 0 && handle < (int) targets.size())
            deleteTarget (targets[(size_t) handle]);
        checkGl();
    }

    void resetState (int width, int height) override
    {
        makeCurrent();
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        glUseProgram (0);
        for (GLenum unit : { GL_TEXTURE0, GL_TEXTURE1 })
        {
            glActiveTexture (unit);
            glBindTexture (GL_TEXTURE_2D, 0);
        }
        // Unit 2 keeps the ribbon texture for the draws that follow; setInputs touches units 0 and
        // 1 only.
        glActiveTexture (GL_TEXTURE2);
        glBindTexture (GL_TEXTURE_BUFFER, instanceTexture);
        glActiveTexture (GL_TEXTURE0);
        glDisable (GL_BLEND);
        glDisable (GL_CULL_FACE);
        glDisable (GL_DEPTH_TEST);
        glDisable (GL_SCISSOR_TEST);
        // Dithering is on by default in GL and could alter the stored bytes.
        glDisable (GL_DITHER);
        // setTarget leaves the viewport alone, so drawing into a target of another size needs
        // another resetState.
        glViewport (0, 0, width, height);
        glBindBufferBase (GL_UNIFORM_BUFFER, 0, paramsBuffer);
        // The core profile refuses to draw without a vertex array, even though no attributes are
        // set up in it.
        glBindVertexArray (vertexArray);
        checkGl();
    }

    void uploadParams (const Params& params) override
    {
        makeCurrent();
        glBindBuffer (GL_UNIFORM_BUFFER, paramsBuffer);
        glBufferSubData (GL_UNIFORM_BUFFER, 0, sizeof (Params), &params);
        checkGl();
    }

    void uploadInstances (const Ribbon* ribbons, int count) override
    {
        makeCurrent();
        // Checked before the buffer is orphaned, so a refused count leaves the previous ribbons in
        // place.
        if (count < 0 || count > maxInstances)
            fail ((long) GL_INVALID_VALUE);
        glBindBuffer (GL_TEXTURE_BUFFER, instanceBuffer);
        // Orphaned first, so a draw still reading the old contents never waits.
        glBufferData (GL_TEXTURE_BUFFER, (GLsizeiptr) maxInstances * (GLsizeiptr) sizeof (Ribbon), nullptr,
                      GL_STREAM_DRAW);
        glBufferSubData (GL_TEXTURE_BUFFER, 0, (GLsizeiptr) count * (GLsizeiptr) sizeof (Ribbon), ribbons);
        checkGl();
    }

    void setTarget (int target) override
    {
        makeCurrent();
        glBindFramebuffer (GL_FRAMEBUFFER, targetOf (target).framebuffer);
        checkGl();
    }

    void setInputs (int left, int right) override
    {
        makeCurrent();
        // A negative handle leaves that unit without a texture. Both handles are resolved before
        // the first bind, so a bad one throws with the old inputs intact.
        const GLuint leftTexture = left >= 0 ? targetOf (left).texture : 0;
        const GLuint rightTexture = right >= 0 ? targetOf (right).texture : 0;
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, leftTexture);
        glActiveTexture (GL_TEXTURE1);
        glBindTexture (GL_TEXTURE_2D, rightTexture);
        glActiveTexture (GL_TEXTURE0);
        checkGl();
    }

    void setAdditiveBlend (bool on) override
    {
        makeCurrent();
        if (on)
        {
            // Source and destination are simply added: 0.3 drawn over 0.4 gives 0.7. Alpha is
            // summed too and doesn't weight the colour.
            glEnable (GL_BLEND);
            glBlendEquation (GL_FUNC_ADD);
            glBlendFunc (GL_ONE, GL_ONE);
        }
        else
        {
            glDisable (GL_BLEND);
        }
        checkGl();
    }

    void draw (int program, Topology topology, int vertices, int instances) override
    {
        makeCurrent();
        if (program < 0 || program >= (int) programs.size())
            fail ((long) GL_INVALID_VALUE);
        glUseProgram (programs[(size_t) program]);
        const GLenum mode = topology == Topology::triangles ? GL_TRIANGLES : GL_TRIANGLE_STRIP;
        // No vertex attributes are enabled, so the shaders have to work from the vertex and
        // instance numbers and the bound buffers and textures.
        glDrawArraysInstanced (mode, 0, vertices, instances);
        checkGl();
    }

    void readBack (int target, int width, int height, uint8_t* pixels) override
    {
        makeCurrent();
        // The passes store the frame's top row at GL row 0, so GL's bottom-up rows come out top first.
        glBindFramebuffer (GL_READ_FRAMEBUFFER, targetOf (target).framebuffer);
        glReadBuffer (GL_COLOR_ATTACHMENT0);
        // Rows are packed without gaps, so pixels must have room for width * height * 4 bytes:
        // 1280 x 720 needs 3,686,400. GL_BGRA gives the byte order FrameResult promises.
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glPixelStorei (GL_PACK_ROW_LENGTH, 0);
        glReadPixels (0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);
        checkGl();
    }

    void finish() override
    {
        makeCurrent();
        // Blocks until the GPU has completed the commands issued so far, unlike a flush, which
        // only submits them.
        glFinish();
        checkGl();
    }
};
}

// Throws std::runtime_error when no display or context can be had; it doesn't return null.
std::unique_ptr<GpuDevice> makeGlDevice()
{
    return std::make_unique<GlDevice>();
}
}
