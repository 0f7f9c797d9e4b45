/*
 * Interprets a scene line by line: RunScene hands each line to a Session, whose Run picks a
 * handler by the first word, and the scene stops at the first line that gives false. The order of
 * the tests in Run sets what a command needs: setup commands work without a context, those after
 * the context check need one, and drawing commands first attach the target. Vertices gather in
 * parallel arrays until a list or strip submits and clears them. A result code passed to Report is
 * printed and the scene goes on; Fail ends it.
 */
#include "tools/render3d/render3d_tool.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/object/smart_image.h"
#include "render3d/material.h"
#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/opengl_registration.h"
#include "render3d/polygon/standard_render_context.h"
#include "render3d/renderer_switches.h"
#include "render3d/software/software_renderer.h"
#include "tools/raster/pam_image.h"

namespace render3d_tool {

namespace {

using namespace ZerovaGL;

// These limits bound what the text of a scene can make the tool allocate. An image of the greatest
// side takes 2048 x 2048 x 4 bytes, 16 MiB.
constexpr i32 kMostSide = 2048;
constexpr std::size_t kMostVertices = 1u << 20;
// Three for each vertex allowed by kMostVertices.
constexpr std::size_t kMostIndices = 3u << 20;
// Counted for each kind on its own, not for their sum.
constexpr std::size_t kMostNamed = 256;  // materials, textures, lights
constexpr std::size_t kMostLine = 1u << 16;

// A number that must be finite.
bool ReadFloat(std::istream& words, float& out) {
    double value;
    // Read as a double, so that the range is tested before the cast: 1e39 is finite here but
    // beyond a float, and the 1e30 limit refuses it.
    if (!(words >> value) || !std::isfinite(value) || std::fabs(value) > 1e30)
        return false;
    out = static_cast<float>(value);
    return true;
}

// Stops at the first bad number with the earlier ones already stored, so on false the array must
// not be used.
bool ReadFloats(std::istream& words, float* out, int n) {
    for (int i = 0; i < n; ++i)
        if (!ReadFloat(words, out[i]))
            return false;
    return true;
}

// Sixteen hex digits fill 64 bits exactly, so the length test rules out overflow. The whole word
// must be used up: for 12G4 the parse ends at G, *end is not 0, and the word is refused.
bool ReadHex(std::istream& words, u64& out) {
    std::string text;
    if (!(words >> text) || text.empty() || text.size() > 16)
        return false;
    char* end = nullptr;
    out = std::strtoull(text.c_str(), &end, 16);
    return *end == 0;
}

// Goes through the 64-bit reader, so that 1FFFFFFFF is refused rather than cut to 32 bits. On
// failure `out` keeps its value, which lets callers set a default first.
bool ReadHex32(std::istream& words, u32& out) {
    u64 value;
    if (!ReadHex(words, value) || value > 0xFFFFFFFFu)
        return false;
    out = static_cast<u32>(value);
    return true;
}

// The state of one scene between its lines. The session owns the images and materials and hands
// out bare pointers to them, so no map entry is replaced or erased before the session ends.
class Session {
public:
    // Copies the process-wide switches before a programs command can change them, for the
    // destructor to put back.
    Session(std::ostream& out, std::filesystem::path folder)
        : out_(out), folder_(std::move(folder)), switches_(S3DRenderer::GetRendererSwitches()) {}

    ~Session() {
        // Null when the scene ended before a context was made.
        if (context_) {
            (void)context_->DetachTargetImage();
            delete static_cast<ZGLPaintContextInterface*>(context_);
        }
        // The switches are the process's: the next scene starts afresh.
        S3DRenderer::GetRendererSwitches() = switches_;
    }

    bool Run(const std::string& line) {
        if (line.size() > kMostLine)
            return Fail("line too long");
        std::istringstream words(line);
        std::string command;
        // Extraction fails on an empty or blank line, which counts as done. When it succeeds the
        // word has at least one character, so command[0] is valid.
        if (!(words >> command) || command[0] == '#')
            return true;
        if (command == "context")
            return Context(words);
        if (command == "target")
            return Target(words);
        if (command == "zbuffer")
            return ZBuffer();
        if (command == "texture")
            return Texture(words);
        if (command == "material")
            return Material(words);
        if (command == "vertex")
            return Vertex(words);
        if (command == "light")
            return Light(words);
        if (command == "programs")
            return Programs(words);
        // The handlers from here on use context_ without testing it. A misspelt command given
        // before the context is therefore reported as needing one, not as unknown.
        if (!context_)
            return Fail(command + " needs a context first");
        if (command == "screen")
            return Screen(words);
        if (command == "camera")
            return Camera(words);
        if (command == "parallax")
            return Parallax(words);
        if (command == "view")
            return View(words);
        if (command == "lights") {
            // Passes the lights given up to this line; one added later takes another lights
            // command.
            context_->SetLightEntries(lights_.data(), static_cast<u32>(lights_.size()));
            return true;
        }
        if (command == "fog")
            return Fog(words);
        if (command == "shading")
            return Shading(words);
        if (command == "transparency")
            return Transparency(words);
        if (command == "begin")
            return Report("begin", context_->Begin3DRenderer(0));
        if (command == "end")
            return Report("end", context_->End3DRenderer(0));
        // Attaching waits for the first command that gets this far, so that target and zbuffer may
        // come before or after the context. An unknown command also passes here, and without a
        // target it fails for that reason first.
        if (!Attach())
            return false;
        if (command == "list" || command == "strip")
            return Submit(command, words);
        if (command == "clear")
            return Clear(words);
        if (command == "flush")
            return Report("flush", context_->Flush());
        if (command == "finish")
            return Report("finish", context_->Finish());
        if (command == "save")
            return Save(words);
        return Fail("unknown command " + command);
    }

private:
    // Gives false, so that a handler can print its message and end the scene in one return
    // statement.
    bool Fail(const std::string& message) {
        out_ << "error: " << message << "\n";
        return false;
    }
    bool Report(const std::string& what, NBXError result) {
        out_ << what << " " << result << "\n";
        return true;
    }

    bool Context(std::istream& words) {
        std::string type;
        if (!(words >> type))
            return Fail("context wants a type");
        if (context_)
            return Fail("the context is already made");
        if (type == "2") {
            context_ = S3DRenderContextInterface::CreateContext(2);
        } else if (type == "3") {
            // The OpenGL buffered renderer draws on the process's first
            // OpenGL context: this scene's own.
            openGL_.reset(ZGLOpenGLContext::Create());
            if (!openGL_)
                return Fail("no OpenGL context on this machine");
            RegisterOpenGLRenderer();
            context_ = S3DRenderContextInterface::CreateContext(3);
        } else if (type == "software") {
            context_ = new S3DSoftwareRenderer;
        } else if (type == "standard") {
            context_ = new ZGLStandardRenderContext;
        } else {
            return Fail("unsupported context type " + type);
        }
        // Only the factory calls can leave null here, as a plain new throws instead.
        return context_ ? true : Fail("no context of type " + type);
    }

    // The OpenGL context compiles the default programs the switches allow
    // when it is made.
    bool Programs(std::istream& words) {
        if (context_)
            return Fail("programs come before the context");
        S3DRenderer::RendererSwitches& switches = S3DRenderer::GetRendererSwitches();
        std::string name;
        // Takes names up to the end of the line, and none at all is accepted. If a later name is
        // wrong, the earlier ones have already changed the switches, but the scene ends and the
        // destructor restores them.
        while (words >> name) {
            if (name == "gouraud")
                switches.stdGouraudShader = 0;
            else if (name == "phong")
                switches.stdPhongShader = 0;
            else
                return Fail("programs wants gouraud and phong");
        }
        return true;
    }

    bool Target(std::istream& words) {
        i32 w = 0, h = 0;
        u32 fill = 0;
        if (!(words >> w >> h) || w < 1 || h < 1 || w > kMostSide || h > kMostSide)
            return Fail("target wants W H of 1.." + std::to_string(kMostSide));
        // The fill is optional: eof is already set if H ended the line, and otherwise ws skips
        // blanks and eof tells whether a word is left. "target 4 4" keeps fill 0, while "target 4
        // 4 xyz" is refused.
        if (!words.eof() && !(words >> std::ws).eof() && !ReadHex32(words, fill))
            return Fail("bad target fill");
        if (target_)
            return Fail("the target is already made");
        target_ = std::make_unique<ZGLSmartImage>();
        if (target_->CreateImage(w, h, formatARGB, 32, 0, 1, 0) != 0)
            return Fail("no memory for the target");
        // Kept because the z-buffer is made to this size and Save sizes its picture by it.
        width_ = w;
        height_ = h;
        return FillImage(*target_, fill);
    }

    bool ZBuffer() {
        if (!target_)
            return Fail("zbuffer needs a target");
        if (zbuffer_)
            return Fail("the z-buffer is already made");
        zbuffer_ = std::make_unique<ZGLSmartImage>();
        // OpenGL reads a z-buffer of the z format; the software renderers
        // keep their float depths in ARGB pixels.
        const u32 format = openGL_ ? formatZ : formatARGB;
        if (zbuffer_->CreateImage(width_, height_, format, 32, 0, 1, 0) != 0)
            return Fail("no memory for the z-buffer");
        // FillImage writes 32-bit words, so the float's bits are copied unchanged; a cast would
        // convert the number instead. 1e30 is also the greatest magnitude ReadFloat accepts.
        const float far = 1e30f;
        u32 bits;
        std::memcpy(&bits, &far, 4);
        return FillImage(*zbuffer_, bits);
    }

    // Works only for images of four bytes a pixel, which both callers create with a depth of 32
    // bits.
    bool FillImage(ZGLSmartImage& image, u32 value) {
        ZGLImageBufferInfo info;
        u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        if (!p)
            return Fail("cannot lock an image");
        // Rows are stepped by pitchLine, which need not equal width * 4. The offset is computed as
        // a signed ptrdiff_t, and memcpy asks nothing of the alignment of p.
        for (i32 y = 0; y < info.height; ++y)
            for (i32 x = 0; x < info.width; ++x)
                std::memcpy(p + static_cast<std::ptrdiff_t>(y) * info.pitchLine + 4 * x, &value, 4);
        (void)image.UnlockBuffer(ZGLImageObject::lockWrite);
        return true;
    }

    bool Texture(std::istream& words) {
        std::string name, path;
        if (!(words >> name >> path))
            return Fail("texture wants NAME PATH");
        if (folder_.empty())
            return Fail("no files here");
        // Replacing an entry would delete an image whose bare pointer a material was given, so a
        // name can be used once.
        if (textures_.count(name))
            return Fail("texture " + name + " is already made");
        if (textures_.size() >= kMostNamed)
            return Fail("too many textures");
        std::ifstream file(folder_ / std::filesystem::u8path(path), std::ios::binary);
        if (!file)
            return Fail("cannot open " + path);
        const std::vector<u8> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
        raster_tool::PamPicture picture;
        std::string error;
        if (!raster_tool::ReadPam(bytes, picture, error))
            return Fail(path + ": " + error);
        // Applies the scene's own limit on sides to what the reader accepted, before an image of
        // that size is created.
        if (picture.width > kMostSide || picture.height > kMostSide)
            return Fail(path + ": texture too large");
        auto image = std::make_unique<ZGLSmartImage>();
        if (image->CreateImage(picture.width, picture.height, formatARGB, 32, 0, 1, 0) != 0)
            return Fail("no memory for " + path);
        ZGLImageBufferInfo info;
        u8* p = image->LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        if (!p)
            return Fail("cannot lock " + path);
        // The picture's pixels are packed, width words to a row, while the image's rows lie
        // pitchLine bytes apart, so each row is copied on its own.
        for (i32 y = 0; y < picture.height; ++y)
            std::memcpy(p + static_cast<std::ptrdiff_t>(y) * info.pitchLine,
                        &picture.pixels[static_cast<std::size_t>(y) * picture.width],
                        static_cast<std::size_t>(picture.width) * 4);
        (void)image->UnlockBuffer(ZGLImageObject::lockWrite);
        textures_[name] = std::move(image);
        return true;
    }

    bool Material(std::istream& words) {
        std::string name, texture;
        u64 flags = 0;
        u32 mul = 0, add = 0;
        // FLAGS may fill 64 bits; MUL and ADD are held to 32.
        if (!(words >> name) || !ReadHex(words, flags) || !ReadHex32(words, mul) ||
            !ReadHex32(words, add))
            return Fail("material wants NAME FLAGS MUL ADD [TEXTURE]");
        // Recordings keep pointing at a material: a name is given once.
        if (materials_.count(name))
            return Fail("material " + name + " is already made");
        if (materials_.size() >= kMostNamed)
            return Fail("too many materials");
        auto material = std::make_unique<S3DMaterial>();
        S3DSurfaceAttribute surface;
        surface.flagsShading = flags;
        surface.colorBase = {mul, add};
        surface.diffusion = 256;  // lit by the lights alone
        material->SetSurfaceAttribute(surface);
        // The texture is looked up at once, so its command must come earlier in the scene.
        if (words >> texture) {
            const auto found = textures_.find(texture);
            if (found == textures_.end())
                return Fail("no texture " + texture);
            material->SetTexture(found->second.get(), 0, 0, 1.0f, 0.0f);
        }
        materials_[name] = std::move(material);
        return true;
    }

    bool Vertex(std::istream& words) {
        float p[3], uv[2] = {0, 0};
        if (!ReadFloats(words, p, 3))
            return Fail("vertex wants X Y Z [U V [MUL ADD]]");
        S3DColor colour;
        // The optional parts nest: a colour can only follow U V. "vertex 1 2 3" gets the
        // coordinates 0 0 and a default S3DColor.
        if (!(words >> std::ws).eof()) {
            if (!ReadFloats(words, uv, 2))
                return Fail("bad texture coordinates");
            if (!(words >> std::ws).eof()) {
                if (!ReadHex32(words, colour.rgbMul) || !ReadHex32(words, colour.rgbAdd))
                    return Fail("bad vertex colour");
                // One coloured vertex makes the whole batch go out with colours; those given none
                // go along with the default S3DColor.
                coloured_ = true;
            }
        }
        if (colours_.size() >= kMostVertices)
            return Fail("too many vertices");
        // The arrays grow together by four floats, two floats and one colour, so colours_.size()
        // is the vertex count. After three vertices they hold 12, 6 and 3 elements.
        positions_.insert(positions_.end(), {p[0], p[1], p[2], 1.0f});
        uvs_.insert(uvs_.end(), {uv[0], uv[1]});
        colours_.push_back(colour);
        return true;
    }

    bool Light(std::istream& words) {
        S3DLightEntry light;
        u32 kind = 0;
        // The kind is read into a u32, because extraction into a byte type takes one character:
        // "2" would give 50. The limit of 255 lets the cast below keep the value.
        if (!(words >> kind) || kind > 255 || !ReadHex32(words, light.colour) ||
            !ReadFloat(words, light.brightness) || !ReadFloat(words, light.attenuation) ||
            !ReadFloats(words, light.position, 3) || !ReadFloats(words, light.direction, 3))
            return Fail("light wants KIND COLOUR BRIGHTNESS ATTENUATION P3 D3 [ANGLE GRADATION]");
        light.kind = static_cast<u8>(kind);
        // ANGLE and GRADATION come as a pair, and one alone is refused. Without them the entry
        // keeps the values S3DLightEntry starts with.
        if (!(words >> std::ws).eof() &&
            (!ReadFloat(words, light.angle) || !ReadFloat(words, light.gradation)))
            return Fail("bad spot angle");
        if (lights_.size() >= kMostNamed)
            return Fail("too many lights");
        // Taken before the push, so the first light gets 0 and each index equals the light's place
        // in the array.
        light.index = static_cast<u32>(lights_.size());
        lights_.push_back(light);
        return true;
    }

    bool Screen(std::istream& words) {
        float v[3], scale = 1;
        if (!ReadFloats(words, v, 3))
            return Fail("screen wants CX CY DISTANCE [SCALE]");
        // SCALE stays 1 when the line ends after DISTANCE.
        if (!(words >> std::ws).eof() && !ReadFloat(words, scale))
            return Fail("bad screen scale");
        const S3DProjectionScreen screen = {v[0], v[1], v[2]};
        return Report("screen", context_->SetProjectionScreen(&screen, scale));
    }

    bool Camera(std::istream& words) {
        float v[12];
        if (!ReadFloats(words, v, 12))
            return Fail("camera wants nine rotation and three position numbers");
        S3DMatrix rotation;
        // The numbers come row by row: v[5] goes to m[1][2], as 5 / 3 is 1 and 5 % 3 is 2. The
        // last three, v[9] to v[11], are the position.
        for (int i = 0; i < 9; ++i)
            rotation.m[i / 3][i % 3] = v[i];
        const S3DVector position = {v[9], v[10], v[11]};
        context_->SetCamera(&rotation, &position);
        return true;
    }

    bool Parallax(std::istream& words) {
        float v[3];
        if (!ReadFloats(words, v, 3))
            return Fail("parallax wants X Y Z");
        context_->SetParallax(v[0], v[1], v[2]);
        return true;
    }

    bool View(std::istream& words) {
        i32 view = 0;
        // Only the presence of a number is checked; its value is passed on as given, and the
        // context's answer is printed.
        if (!(words >> view))
            return Fail("view wants -1, 0 or 1");
        return Report("view", context_->SelectParallaxView(view));
    }

    bool Shading(std::istream& words) {
        u32 flags = 0;
        if (!ReadHex32(words, flags))
            return Fail("shading wants FLAGS");
        context_->SetShadingFlag(flags);
        return true;
    }

    bool Fog(std::istream& words) {
        std::string first;
        if (!(words >> first))
            return Fail("fog wants COLOUR START END or off");
        if (first == "off") {
            context_->EnableFog(false);
            return true;
        }
        // The first word was read as text because it may be "off", so the colour is parsed from a
        // stream of its own, while START and END go on from `words`. The two forms cannot be
        // confused, as "off" is no hex number.
        std::istringstream colourText(first);
        u32 colour = 0;
        float range[2];
        if (!ReadHex32(colourText, colour) || !ReadFloats(words, range, 2))
            return Fail("fog wants COLOUR START END or off");
        context_->SetFog(colour, range[0], range[1]);
        context_->EnableFog(true);
        return true;
    }

    bool Transparency(std::istream& words) {
        u32 value = 0;
        if (!(words >> value) || value > 256)
            return Fail("transparency wants 0..256");
        // The call takes a transformation along with the transparency, so the same identity is
        // sent each time and only the transparency varies.
        const ZGLAffine identity = {1, 0, 0, 1, 0, 0};
        return Report("transparency", context_->SetTransformation(&identity, value));
    }

    bool Attach() {
        // Save clears this flag after its detach, so the next drawing command attaches again.
        if (attached_)
            return true;
        if (!target_)
            return Fail("drawing needs a target");
        // Without a zbuffer command a null is passed here. A z-buffer made after this point is
        // handed over only at the next attach, which follows a save.
        const NBXError result = context_->AttachTargetImage(target_.get(), zbuffer_.get(), nullptr);
        if (result != 0)
            return Fail("cannot attach the target (" + std::to_string(result) + ")");
        attached_ = true;
        return true;
    }

    bool Submit(const std::string& command, std::istream& words) {
        std::string name;
        if (!(words >> name))
            return Fail(command + " wants a material");
        const auto found = materials_.find(name);
        if (found == materials_.end())
            return Fail("no material " + name);
        const u32 vertices = static_cast<u32>(colours_.size());
        // Coordinates are passed only when the material has a texture, even if the vertices were
        // given U V.
        const float* uvs = found->second->GetTexture(0) ? uvs_.data() : nullptr;
        const S3DColor* colours = coloured_ ? colours_.data() : nullptr;
        NBXError result;
        if (command == "strip") {
            // A strip of n vertices makes n - 2 triangles, so five give three. The count is
            // unsigned, and with a single vertex the subtraction below would wrap to 4294967295.
            if (vertices < 3)
                return Fail("a strip wants three vertices or more");
            result = context_->AddTriangleStrip(found->second.get(), 0, vertices - 2,
                                                positions_.data(), nullptr, uvs, colours);
        } else {
            std::vector<u32> indices;
            u64 index;
            // The loop ends at the end of the line or at a word that is no number, and the eof
            // test below tells the two apart: "0 1 2" passes, "0 1 x" is refused.
            while (words >> index) {
                if (index > 0xFFFFFFFFu || indices.size() >= kMostIndices)
                    return Fail("bad or too many indices");
                indices.push_back(static_cast<u32>(index));
            }
            if (!words.eof() || indices.empty() || indices.size() % 3 != 0)
                return Fail("list wants index triples");
            result = context_->AddIndexedTriangleList(
                found->second.get(), 0, static_cast<u32>(indices.size() / 3), vertices,
                positions_.empty() ? nullptr : positions_.data(), nullptr, uvs, colours,
                indices.data());
        }
        // The batch is dropped whatever the result was, so a refused submission leaves nothing
        // behind and the next one's indices count from 0 again. Failures above skip this, but they
        // end the scene.
        positions_.clear();
        uvs_.clear();
        colours_.clear();
        coloured_ = false;
        return Report(command, result);
    }

    bool Clear(std::istream& words) {
        u32 colour = 0;
        u64 flags = 0;
        if (!ReadHex32(words, colour))
            return Fail("clear wants COLOUR [FLAGS]");
        // The flags may fill 64 bits and are 0 when left out.
        if (!(words >> std::ws).eof() && !ReadHex(words, flags))
            return Fail("bad clear flags");
        return Report("clear", context_->FillClearTarget(colour, flags));
    }

    bool Save(std::istream& words) {
        std::string path;
        if (!(words >> path))
            return Fail("save wants PATH");
        if (folder_.empty())
            return Fail("no files here");
        // Buffered contexts replay what they recorded.
        (void)context_->Finish();
        (void)context_->DetachTargetImage();
        // Lets a scene draw on and save again: the target image is kept, and the next drawing
        // command attaches it once more.
        attached_ = false;
        raster_tool::PamPicture picture;
        picture.width = width_;
        picture.height = height_;
        // The target is ARGB, so its alpha goes into the file as well.
        picture.alpha = true;
        picture.pixels.resize(static_cast<std::size_t>(width_) * height_);
        ZGLImageBufferInfo info;
        const u8* p = target_->LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
        if (!p)
            return Fail("cannot read the target");
        // The reverse of the copy in Texture: rows pitchLine bytes apart are packed into width_
        // words each.
        for (i32 y = 0; y < height_; ++y)
            std::memcpy(&picture.pixels[static_cast<std::size_t>(y) * width_],
                        p + static_cast<std::ptrdiff_t>(y) * info.pitchLine,
                        static_cast<std::size_t>(width_) * 4);
        (void)target_->UnlockBuffer(0);
        const std::vector<u8> bytes = raster_tool::WritePam(picture);
        std::ofstream file(folder_ / std::filesystem::u8path(path), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // Tested after the write so that one check also covers a file that did not open, as
        // writing to such a stream puts it in the failed state.
        if (!file)
            return Fail("cannot write " + path);
        out_ << "saved " << path << " " << width_ << "x" << height_ << "\n";
        return true;
    }

    struct ContextDeleter {
        void operator()(ZGLOpenGLContext* context) const { delete context; }
    };

    std::ostream& out_;
    std::filesystem::path folder_;
    const S3DRenderer::RendererSwitches switches_;
    // The OpenGL context of type 3 goes last, after what drew on it.
    std::unique_ptr<ZGLOpenGLContext, ContextDeleter> openGL_;
    // Owned here: made by Context at most once and deleted in the destructor.
    S3DRenderContextInterface* context_ = nullptr;
    // Images and materials outlive the context (declared before it is
    // deleted in the destructor's body).
    std::unique_ptr<ZGLSmartImage> target_;
    std::unique_ptr<ZGLSmartImage> zbuffer_;
    i32 width_ = 0;
    i32 height_ = 0;
    bool attached_ = false;
    std::map<std::string, std::unique_ptr<ZGLSmartImage>> textures_;
    std::map<std::string, std::unique_ptr<S3DMaterial>> materials_;
    // Unlike the vertex arrays below, this is not cleared by a submission; lights add up over the
    // whole scene.
    std::vector<S3DLightEntry> lights_;
    std::vector<float> positions_;
    std::vector<float> uvs_;
    std::vector<S3DColor> colours_;
    bool coloured_ = false;
};

}  // namespace

int RunScene(std::istream& in, std::ostream& out, const std::filesystem::path& folder) {
    // The session is destroyed on either return, so the renderer switches are restored before
    // another scene runs in the same process.
    Session session(out, folder);
    std::string line;
    while (std::getline(in, line)) {
        // back() needs a line that is not empty, hence the first test.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!session.Run(line))
            return 1;
    }
    return 0;
}

}  // namespace render3d_tool
