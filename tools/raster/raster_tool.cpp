/*
 * Runs a text script of drawing commands, one to a line, over named images held in memory, and
 * prints what the commands found or drew. RunCommands hands each line to one Session, whose
 * methods parse the words, check them and call the rasteriser on descriptors that point into the
 * session's own buffers. The first command that fails prints an error line and ends the run with
 * status 1. State carries over between lines: images by name, triangles gathered for a later rays
 * command, and a depth image for each span target.
 */
#include "tools/raster/raster_tool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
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

#include "base/system/processor.h"
#include "pixel/image_buffer.h"
#include "raster/e3d_device.h"
#include "raster/raytrace/ray_query.h"
#include "raster/raytrace/ray_shade.h"
#include "raster/spans/span_stages.h"
#include "raster/transfer/transfer_stages.h"
#include "tools/raster/pam_image.h"
#include "tools/raster/routine_names.h"
#include "tools/raster/span_stage_names.h"

namespace raster_tool {

namespace {

// An image of the session: its bytes and their description.
struct Image {
    // The descriptor and the row pointers point into this vector, so it must not be resized once
    // MakeImage has filled them in. Images are owned through unique_ptr, which lets them change
    // owner without their addresses moving; a plain copy would still point at the first image's
    // bytes.
    std::vector<u8> bytes;
    std::vector<u32> palette = std::vector<u32>(256);
    std::vector<u8*> rows;
    E3DImageDescriptor d{};
};

std::unique_ptr<Image> MakeImage(i32 width, i32 height, u32 depth, bool alpha) {
    auto image = std::make_unique<Image>();
    // Each row is rounded up to a multiple of 4 bytes: 5 pixels of 24 bits need 15 bytes and get
    // 16. The product is taken in 64 bits before it is narrowed.
    const i32 pitch = static_cast<i32>((static_cast<i64>(width) * depth / 8 + 3) & ~i64{3});
    image->bytes.assign(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height), 0);
    // A grey ramp, so that an 8-bit pixel of value 0x80 stands for the colour 0x808080.
    for (u32 i = 0; i < 256; ++i)
        image->palette[i] = i * 0x010101u;
    E3DImageDescriptor& d = image->d;
    d.size = kE3DDescriptorSize;
    d.format = alpha ? formatFlagAlpha : 0;
    d.pixels = image->bytes.data();
    d.palette = depth == 8 ? image->palette.data() : nullptr;
    d.paletteEntries = depth == 8 ? 256 : 0;
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.pitch = pitch;
    // For the largest image the image command takes, 16384 x 16384 at 32 bits, this is 2^30, which
    // still fits in 32 signed bits.
    d.imageBytes = pitch * height;
    for (i32 y = 0; y < height; ++y)
        image->rows.push_back(image->bytes.data() + static_cast<std::size_t>(y) * pitch);
    return image;
}

class Session {
public:
    Session(std::ostream& out, std::filesystem::path folder)
        : out_(out), folder_(std::move(folder)) {}

    // Runs one line and returns whether the session may go on. Blank lines and lines whose first
    // word starts with # count as success; the command's method reads the remaining words from the
    // same stream.
    bool Run(const std::string& line) {
        std::istringstream words(line);
        std::string command;
        if (!(words >> command) || command[0] == '#')
            return true;
        if (command == "features")
            return Features(words);
        if (command == "image")
            return NewImage(words);
        if (command == "load")
            return Load(words);
        if (command == "save")
            return Save(words);
        if (command == "pixel")
            return Pixel(words);
        if (command == "scan")
            return Scan(words);
        if (command == "transfer")
            return Transfer(words);
        if (command == "triangle")
            return Triangle(words);
        if (command == "rays")
            return Rays(words);
        if (command == "span")
            return Span(words);
        return Fail("unknown command " + command);
    }

private:
    // Returns false so that a command can report its error and stop in one return statement.
    bool Fail(const std::string& message) {
        out_ << "error: " << message << "\n";
        return false;
    }

    // Null for a name that no image has. The pointer is good until a later image or load command
    // replaces the image of that name.
    Image* Find(const std::string& name) {
        auto it = images_.find(name);
        return it == images_.end() ? nullptr : it->second.get();
    }

    bool Features(std::istream& words) {
        u32 word = 0;
        if (!(words >> std::hex >> word))
            return Fail("features wants a word");
        // The word gives the feature bits to leave on, so its complement goes to the disabling
        // call. The printed word is the one the library reports afterwards, which need not equal
        // the one asked for.
        vksEnableProcessorType(0);
        vksDisableProcessorType(~word);
        out_ << "features 0x" << std::hex << vksGetEnabledProcessorType() << std::dec << "\n";
        return true;
    }

    bool NewImage(std::istream& words) {
        std::string name, option;
        i32 width = 0, height = 0;
        u32 depth = 0, fill = 0;
        bool alpha = false;
        if (!(words >> name >> width >> height >> depth))
            return Fail("image wants NAME W H DEPTH");
        // Options may come in any order, and a later fill replaces an earlier one. A fill without
        // a readable hex word drops through to the error.
        while (words >> option) {
            if (option == "alpha")
                alpha = true;
            else if (option == "fill" && (words >> std::hex >> fill >> std::dec))
                continue;
            else
                return Fail("bad image option " + option);
        }
        if (width < 1 || height < 1 || width > 16384 || height > 16384 ||
            (depth != 8 && depth != 16 && depth != 24 && depth != 32))
            return Fail("bad image size or depth");
        auto image = MakeImage(width, height, depth, alpha);
        // Copies the low bytes of the fill word on a little-endian machine: with fill 80402010 a
        // 32-bit pixel gets all of it, a 16-bit pixel 0x2010 and an 8-bit pixel the palette index
        // 0x10.
        for (i32 y = 0; y < height; ++y)
            for (i32 x = 0; x < width; ++x)
                std::memcpy(image->rows[y] + x * (depth / 8), &fill, depth / 8);
        // Done only after every check has passed, so a refused line leaves an image of the same
        // name as it was; otherwise the old one is freed here.
        images_[name] = std::move(image);
        return true;
    }

    // Makes a 32-bit image whatever the file's channel count, since ReadPam expands every picture
    // to 32-bit pixels. The alpha flag follows the file.
    bool Load(std::istream& words) {
        std::string name, path;
        if (!(words >> name >> path))
            return Fail("load wants NAME PATH");
        // The path is taken as UTF-8 on every platform. It is one word of the line, so it cannot
        // contain spaces.
        std::ifstream file(folder_ / std::filesystem::u8path(path), std::ios::binary);
        if (!file)
            return Fail("cannot open " + path);
        // The extra parentheses around the first iterator are needed: without them the statement
        // would declare a function instead of a vector.
        const std::vector<u8> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
        PamPicture picture;
        std::string error;
        if (!ReadPam(bytes, picture, error))
            return Fail(path + ": " + error);
        auto image = MakeImage(picture.width, picture.height, 32, picture.alpha);
        for (i32 y = 0; y < picture.height; ++y)
            std::memcpy(image->rows[y],
                        &picture.pixels[static_cast<std::size_t>(y) * picture.width],
                        static_cast<std::size_t>(picture.width) * 4);
        images_[name] = std::move(image);
        return true;
    }

    bool Save(std::istream& words) {
        std::string name, path;
        if (!(words >> name >> path))
            return Fail("save wants NAME PATH");
        Image* image = Find(name);
        if (image == nullptr || image->d.depth != 32)
            return Fail("no 32-bit image " + name);
        PamPicture picture;
        picture.width = image->d.width;
        picture.height = image->d.height;
        // The image's alpha flag decides between four channels and three; without it the top byte
        // of every pixel is left out of the file.
        picture.alpha = (image->d.format & formatFlagAlpha) != 0;
        picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
        for (i32 y = 0; y < picture.height; ++y)
            std::memcpy(&picture.pixels[static_cast<std::size_t>(y) * picture.width],
                        image->rows[y], static_cast<std::size_t>(picture.width) * 4);
        const std::vector<u8> bytes = WritePam(picture);
        std::ofstream file(folder_ / std::filesystem::u8path(path), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // A file that could not be opened is caught here too, because writing to a failed stream
        // leaves it failed.
        if (!file)
            return Fail("cannot write " + path);
        return true;
    }

    bool Pixel(std::istream& words) {
        std::string name;
        i32 x = 0, y = 0;
        if (!(words >> name >> x >> y))
            return Fail("pixel wants NAME X Y");
        Image* image = Find(name);
        if (image == nullptr || x < 0 || y < 0 || x >= image->d.width || y >= image->d.height)
            return Fail("no pixel there");
        // Starts at zero because shallower images fill only the low bytes: a 16-bit pixel 0x2010
        // prints as 00002010.
        u32 v = 0;
        std::memcpy(&v, image->rows[y] + x * (image->d.depth / 8), image->d.depth / 8);
        char text[32];
        std::snprintf(text, sizeof text, "%08X", v);
        out_ << name << " " << x << "," << y << " = " << text << "\n";
        return true;
    }

    bool Scan(std::istream& words) {
        ZGLRect clip;
        if (!(words >> clip.left >> clip.top >> clip.right >> clip.bottom))
            return Fail("scan wants L T R B and points");
        std::vector<float> points;
        float v;
        while (words >> v)
            points.push_back(v);
        // The points come as x, y pairs, so an odd count is refused. The bounds on the clip height
        // keep the size of the block below in range.
        if (points.size() % 2 != 0 || clip.bottom < clip.top || clip.bottom - clip.top > 65535)
            return Fail("scan wants whole points and a clip rectangle");
        // A fixed 8 bytes and then 48 for every row from clip.top to clip.bottom, both included: a
        // clip from 0 to 3 takes 8 + 48 * 4 = 200 bytes.
        std::vector<u8> block(8 + 48 * static_cast<std::size_t>(clip.bottom - clip.top + 1));
        auto* list = reinterpret_cast<E3DSpanList*>(block.data());
        const E3DSpanList* result = e3dScanConvertPolygon(
            list, &clip, static_cast<u32>(points.size() / 2), points.data(), nullptr, nullptr);
        // A polygon that leaves no rows is a normal result, so the script goes on.
        if (result == nullptr) {
            out_ << "scan: nothing\n";
            return true;
        }
        out_ << "scan: rows " << result->firstRow << ".." << result->lastRow << "\n";
        char text[96];
        for (i32 r = result->firstRow; r <= result->lastRow; ++r) {
            // The first record belongs to firstRow, not to row 0, hence the subtraction.
            const E3DSpan& s = result->Rows()[r - result->firstRow];
            std::snprintf(text, sizeof text, "  %d: %d.%04X .. %d.%04X\n", r, s.left,
                          s.leftFraction, s.right, s.rightFraction);
            out_ << text;
        }
        return true;
    }

    bool Transfer(std::istream& words);
    bool Triangle(std::istream& words);
    bool Rays(std::istream& words);
    bool Span(std::istream& words);

    std::ostream& out_;
    std::filesystem::path folder_;
    std::map<std::string, std::unique_ptr<Image>> images_;
    std::map<std::string, std::unique_ptr<Image>> depths_;  // of each span target
    // Triangles by mesh: corner positions (x, y, z) and one colour each.
    std::map<std::string, std::vector<std::pair<std::array<float, 9>, u32>>> triangles_;
    // Counts the triangles of all meshes together and never goes down, so Triangle can apply its
    // limit and Rays can estimate its work without walking the map.
    std::size_t triangleCount_ = 0;
};

// Draws one image onto another through a transfer device. Without a matrix the visible rectangle
// is cut out of both images; with one, the source's corners are scan converted and the inverse
// matrix tells where in the source each target pixel comes from. The names of the chosen routines
// are printed before they run, so a script's output shows which path was taken.
bool Session::Transfer(std::istream& words) {
    std::string sourceName, targetName, option;
    i32 x = 0, y = 0;
    if (!(words >> sourceName >> targetName >> x >> y))
        return Fail("transfer wants SOURCE TARGET X Y");
    Image* source = Find(sourceName);
    Image* target = Find(targetName);
    if (source == nullptr || target == nullptr)
        return Fail("no such image");
    u32 transparency = 0, mode = 0;
    bool transformed = false;
    float m[4] = {1, 0, 0, 1};
    while (words >> option) {
        if (option == "t" && (words >> transparency))
            continue;
        if (option == "mode" && (words >> std::hex >> mode >> std::dec))
            continue;
        if (option == "matrix" && (words >> m[0] >> m[1] >> m[2] >> m[3])) {
            transformed = true;
            continue;
        }
        return Fail("bad transfer option " + option);
    }
    // The deleter is part of the pointer, so each return below destroys the device.
    std::unique_ptr<E3DImageDevice, i32 (*)(E3DImageDevice*)> transfer(e3dCreateImageTransfer(),
                                                                       e3dDestroyImageTransfer);
    if (!transfer || e3dAttachTransferTarget(transfer.get(), &target->d, nullptr, nullptr) != 0)
        return Fail("cannot attach the target");
    E3DImageDevice* t = transfer.get();
    t->opacity = transparency;
    // The affine bit is kept out of the caller's mode and set further down only, once the steps,
    // start values and row table it goes with are filled in.
    t->paintMode = mode & ~transferAffine;
    t->depthView = {};
    t->sourceView = source->d;
    t->targetView = target->d;
    if (!transformed) {
        // The part of the source that lands inside the target.
        const i32 left = std::max(x, 0), top = std::max(y, 0);
        // A source 8 wide at x = -3 over a target 16 wide gives left 0 and right 5: five columns
        // are drawn, beginning at source column 3.
        const i32 right = std::min(x + source->d.width, target->d.width);
        const i32 bottom = std::min(y + source->d.height, target->d.height);
        if (right <= left || bottom <= top) {
            out_ << "transfer: nothing visible\n";
            return true;
        }
        // Both pointers move to the same visible corner while the pitches stay those of the whole
        // images, so stepping from row to row still works on the cut-out part.
        t->sourceView.pixels = source->rows[top - y] + (left - x) * (source->d.depth / 8);
        t->targetView.pixels = target->rows[top] + left * (target->d.depth / 8);
        t->sourceView.width = t->targetView.width = right - left;
        t->sourceView.height = t->targetView.height = bottom - top;
    } else {
        // Written as a negated comparison so that a determinant that is not a number is refused as
        // well, before the division below.
        const float det = m[0] * m[3] - m[1] * m[2];
        if (!(std::fabs(det) >= 1.0f / 65536)) {
            out_ << "transfer: degenerate matrix\n";
            return true;
        }
        // The inverse matrix in 16.16 fixed point, as source steps for one target pixel. Matrix 2
        // 0 0 2 has determinant 4, so k is 16384 and stepUX is 2 * 16384 = 32768: half a source
        // pixel for each target column.
        const float k = 65536.0f / det;
        t->stepUX = static_cast<i32>(std::nearbyint(m[3] * k));
        t->stepVX = static_cast<i32>(std::nearbyint(-m[1] * k));
        t->stepUY = static_cast<i32>(std::nearbyint(-m[2] * k));
        t->stepVY = static_cast<i32>(std::nearbyint(m[0] * k));
        const float w = static_cast<float>(source->d.width),
                    h = static_cast<float>(source->d.height);
        const float px = static_cast<float>(x), py = static_cast<float>(y);
        // The source's corners carried into the target, in order around the shape: the origin, the
        // end of its top edge, the opposite corner and the end of its left edge.
        const float points[8] = {px,
                                 py,
                                 px + w * m[0],
                                 py + w * m[1],
                                 px + w * m[0] + h * m[2],
                                 py + w * m[1] + h * m[3],
                                 px + h * m[2],
                                 py + h * m[3]};
        const ZGLRect clip{t->left, t->top, t->right, t->bottom};
        // The spans go into the device's own edge table, where the drawing finds them; its
        // firstRow is also needed for the start values below.
        if (e3dScanConvertPolygon(t->edgeTable, &clip, 4, points, nullptr, nullptr) == nullptr) {
            out_ << "transfer: nothing visible\n";
            return true;
        }
        // Finds the source position for target column 0 of the first drawn row. Multiplying two
        // 16.16 values needs 64 bits and a shift back by 16. At scale 2 with x = 10, y = 4 and
        // first row 4, y0 is 0 and the start in u is -(10 * 0.5) = -5.0, or -327680, so that
        // column 10 reaches u = 0.
        const i64 ox = i64{x} * 65536, oy = i64{y} * 65536;
        const i64 y0 = i64{t->edgeTable->firstRow} * 65536 - oy;
        t->sourceStartU = static_cast<i32>(((y0 * t->stepUY) >> 16) - ((ox * t->stepUX) >> 16));
        t->sourceStartV = static_cast<i32>(((y0 * t->stepVY) >> 16) - ((ox * t->stepVX) >> 16));
        t->rowTable = source->rows.data();
        t->paintMode |= transferAffine;
    }
    // The device is all that the selection is given, so views, mode and steps must be complete
    // before this call. Its entries are read only afterwards.
    const i32 chosen = e3dSelectTransferRoutines(t);
    if (chosen == 1)
        return Fail("unsupported transfer");
    if (chosen == kE3DTransferIndexedSource)
        return Fail("8-bit palette sources are drawn by the blit routines");
    // The entries are functions of different types; the generic lambda turns each into a plain
    // address for the name lookup.
    const auto name = [](auto f) { return RoutineName(reinterpret_cast<const void*>(f)); };
    // The sample, colour and write stages are printed only for these three row drawers, and the
    // composing one shows its write stage alone.
    const bool pipeline = t->entries.ExecuteDrawImage == e3dTransferRows ||
                          t->entries.ExecuteDrawImage == e3dTransferSpans ||
                          t->entries.ExecuteDrawImage == e3dTransferComposeRows;
    out_ << "transfer: " << name(t->entries.ExecuteDrawImage);
    if (pipeline) {
        if (t->entries.ExecuteDrawImage != e3dTransferComposeRows)
            out_ << " " << name(t->entries.SampleSpan) << " " << name(t->entries.ApplySpanColour);
        out_ << " " << name(t->entries.WriteSpan);
    }
    out_ << "\n";
    if (t->entries.ExecuteDrawImage(t) != 0)
        return Fail("the transfer failed");
    return true;
}

}  // namespace

// Returns 0 when the input ends without a failure, also for empty input. Commands before a failing
// one keep their effect, including files already saved.
int RunCommands(std::istream& in, std::ostream& out, const std::filesystem::path& folder) {
    Session session(out, folder);
    std::string line;
    while (std::getline(in, line)) {
        // Lines that end in CR LF keep the carriage return after getline.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!session.Run(line))
            return 1;
    }
    return 0;
}

}  // namespace raster_tool

namespace raster_tool {
namespace {

// Largest scene and picture the rays command takes: enough for any test
// picture, small enough that no input makes it run for long.
constexpr std::size_t kMostTriangles = 4096;
constexpr u32 kClearedDepthBits = 0x7F000000u;
// A picture of 1024 x 1024 has 2^20 pixels, which leaves room for 64 triangles.
constexpr i64 kMostRayTests = i64{1} << 26;  // pixels x triangles

// One mesh of the rays command: the records the ray queries read.
struct RayMesh {
    // The entry holds pointers to this mesh's vectors and to its surface, so once BuildMesh has
    // run the mesh must stay where it is and its vectors must not grow. Rays therefore keeps each
    // mesh behind a unique_ptr.
    std::vector<float> positions;
    std::vector<u32> faceBlock;
    std::vector<u32> colourPairs;
    std::vector<E3DTrianglePacket> packets;
    std::vector<E3DClusterSpheres> clusters;
    E3DSurfaceAttribute surface{};
    E3DRenderEntry entry{};
};

// Builds the face list, ray packets and bounding sphere of one mesh. The list must hold at least
// one triangle, since the bounds start from the first corner; Triangle ensures this by creating a
// mesh only together with its first triangle.
void BuildMesh(RayMesh& mesh, const std::vector<std::pair<std::array<float, 9>, u32>>& triangles) {
    const u32 count = static_cast<u32>(triangles.size());
    mesh.faceBlock = {0, count};
    for (u32 i = 0; i < count; ++i) {
        for (int corner = 0; corner < 3; ++corner) {
            const float* p = triangles[i].first.data() + corner * 3;
            // Corners are not shared between triangles: each gets three entries of its own, so
            // triangle i uses the indices i * 3 to i * 3 + 2. All three carry the triangle's
            // colour, in the second word of the pair.
            mesh.positions.insert(mesh.positions.end(), {p[0], p[1], p[2], 1.0f});
            mesh.colourPairs.insert(mesh.colourPairs.end(), {0u, triangles[i].second});
        }
        mesh.faceBlock.insert(mesh.faceBlock.end(), {3, i * 3, i * 3 + 1, i * 3 + 2});
    }
    // The block's size in bytes is known only now that every face is in. One triangle gives 24, 1,
    // 3, 0, 1, 2: six words, or 24 bytes.
    mesh.faceBlock[0] = static_cast<u32>(mesh.faceBlock.size() * 4);
    mesh.packets.resize(e3dTrianglePacketCount(count));
    mesh.clusters.resize(e3dClusterPacketCount(count));
    // The face block is passed from its second word on, past the byte size. Both packet vectors
    // must have their full length first, as the call writes through bare pointers.
    e3dFillRayPackets(mesh.packets.data(), mesh.clusters.data(), mesh.positions.data(), count * 3,
                      mesh.faceBlock.data() + 1);
    // Lit by the ambient level alone: the pixel shows the surface colour.
    mesh.surface.flags = 1;
    mesh.surface.ambient = 256;
    // The pointers are taken only now that the vectors have reached their final size; growing one
    // later would leave the entry pointing at freed memory.
    E3DRenderEntry& e = mesh.entry;
    e.kind = kE3DPrimitiveMesh;
    e.material = &mesh.surface;
    e.colourFlags = 1;
    e.count = count * 3;
    e.positions = mesh.positions.data();
    e.colourPairs = mesh.colourPairs.data();
    e.block3.mesh.faceBlock = mesh.faceBlock.data();
    e.block3.mesh.trianglePackets = mesh.packets.data();
    e.block4.groupSpheres = mesh.clusters.data();
    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i)
        lo[i] = hi[i] = mesh.positions[i];
    for (std::size_t v = 0; v < mesh.positions.size(); v += 4)
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], mesh.positions[v + i]);
            hi[i] = std::max(hi[i], mesh.positions[v + i]);
        }
    // The sphere is centred on the middle of the bounding box, and its radius reaches the farthest
    // corner. For the corners (0,0,5), (2,0,5) and (0,2,5) the centre is (1,1,5) and the squared
    // radius 2.
    for (int i = 0; i < 3; ++i)
        e.centre[i] = (lo[i] + hi[i]) / 2;
    float radius2 = 0;
    for (std::size_t v = 0; v < mesh.positions.size(); v += 4) {
        float d2 = 0;
        for (int i = 0; i < 3; ++i)
            d2 += (mesh.positions[v + i] - e.centre[i]) * (mesh.positions[v + i] - e.centre[i]);
        radius2 = std::max(radius2, d2);
    }
    // Slightly enlarged, so that rounding does not leave a corner outside and a mesh shrunk to one
    // point still has a radius above zero. A squared radius of 2 gives about 1.4166.
    e.block3.mesh.radius = std::sqrt(radius2) * 1.001f + 1e-3f;
}

}  // namespace

// Adds one triangle to a mesh, which comes into being with its first one. The stored triangles and
// their count change only after all checks, so a refused line leaves the scene alone. Nothing is
// drawn until a rays command.
bool Session::Triangle(std::istream& words) {
    std::string mesh;
    u32 colour = 0;
    std::array<float, 9> corners{};
    if (!(words >> mesh >> std::hex >> colour >> std::dec))
        return Fail("triangle wants MESH COLOUR and three corners");
    for (float& v : corners)
        if (!(words >> v) || !std::isfinite(v) || std::fabs(v) > 1e6f)
            return Fail("triangle wants three corners of finite coordinates up to 1e6");
    if (triangleCount_ >= kMostTriangles)
        return Fail("too many triangles");
    triangles_[mesh].push_back({corners, colour});
    ++triangleCount_;
    return true;
}

// Casts a primary ray from the origin through every pixel of a 32-bit
// image (through x - width / 2, y - height / 2, scale) against every mesh,
// and shades the nearest hit to its depth.
bool Session::Rays(std::istream& words) {
    std::string name;
    float scale = 0;
    u32 depth = 0;
    // The scale is the z part of every ray and may be negative, but not zero: in an 8 x 8 picture
    // pixel (4, 4) has x and y parts of 0, and its ray would have no length to divide by.
    if (!(words >> name >> scale >> depth) || !(std::fabs(scale) > 0) || !std::isfinite(scale))
        return Fail("rays wants TARGET SCALE DEPTH");
    Image* image = Find(name);
    if (image == nullptr || image->d.depth != 32)
        return Fail("no 32-bit image " + name);
    const i64 pixels = i64{image->d.width} * image->d.height;
    // An empty scene counts as one triangle, so the picture's size is still limited.
    if (pixels * static_cast<i64>(std::max<std::size_t>(triangleCount_, 1)) > kMostRayTests)
        return Fail("too many rays for this scene");
    std::vector<std::unique_ptr<RayMesh>> meshes;
    std::vector<E3DMeshRecord*> records;
    for (const auto& [meshName, triangles] : triangles_) {
        meshes.push_back(std::make_unique<RayMesh>());
        BuildMesh(*meshes.back(), triangles);
        records.push_back(&meshes.back()->entry);
    }
    // Four meshes share a packet, rounded up: five meshes take two packets, and no meshes take
    // none.
    std::vector<E3DSpherePacket> packets((records.size() + 3) / 4);
    e3dFillSpherePackets(packets.data(), records.data(), static_cast<u32>(records.size()));
    std::vector<const E3DSpherePacket*> list;
    for (const E3DSpherePacket& p : packets)
        list.push_back(&p);
    auto device = std::make_unique<E3DPolygonDevice>();
    device->materialMask = ~u32{0};
    for (int c = 0; c < 4; ++c)
        device->ambientWeight[c] = 256;
    // The second value must stay the reciprocal of the first: 1e-6 for 1e6.
    device->rayMaxDistance = 1e6f;
    device->rayInverseDistance = 1e-6f;
    device->raySecondaryDistance = 1e6f;
    // The device only borrows the list, which in turn points to the packets, so these locals must
    // last until the last pixel is shaded. The same list serves for shadows, so all meshes take
    // part in both.
    device->sceneSetList = list.data();
    device->sceneSetListCount = static_cast<u32>(list.size());
    device->shadowSetList = list.data();
    device->shadowSetListCount = static_cast<u32>(list.size());
    i64 hitCount = 0;
    const float centreX = static_cast<float>(image->d.width) / 2;
    const float centreY = static_cast<float>(image->d.height) / 2;
    const float origin[4] = {0, 0, 0, 1};
    for (i32 y = 0; y < image->d.height; ++y)
        for (i32 x = 0; x < image->d.width; ++x) {
            // Pixel 0 of a picture 8 wide looks through x = -4, pixel 4 through 0 and pixel 7
            // through 3.
            float direction[4] = {static_cast<float>(x) - centreX, static_cast<float>(y) - centreY,
                                  scale, 0};
            const float length =
                std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                          direction[2] * direction[2]);
            for (int i = 0; i < 3; ++i)
                direction[i] /= length;
            E3DHitListOf<1> hits;
            hits.list.maxDistance = 1.7014118e38f;
            e3dIntersectObjectList(list.data(), static_cast<u32>(list.size()), &hits.list,
                                   direction, origin);
            u32 pixel = 0;
            if (hits.list.count == 1) {
                ++hitCount;
                E3DHitAttributes sample;
                e3dComputeHitAttributes(device.get(), &sample, &hits.hits[0]);
                E3DShadeView view{};
                std::memcpy(view.faceNormal, sample.faceNormal, sizeof view.faceNormal);
                view.originObject = hits.hits[0].object;
                view.originTriangle = hits.hits[0].triangle;
                // A local copy, because shading works on the pair in place; its second word is the
                // shaded colour afterwards.
                u32 pair[2] = {sample.colourPair[0], sample.colourPair[1]};
                e3dShadeSamples(device.get(), sample.surface, sample.normal, hits.hits[0].point,
                                pair, nullptr, 1, &view, depth);
                // A hit always gets alpha 255 and a miss stays 0, so a black surface can be told
                // from the empty background.
                pixel = 0xFF000000u | pair[1];
            }
            std::memcpy(image->rows[y] + std::size_t{4} * static_cast<std::size_t>(x), &pixel, 4);
        }
    out_ << "rays: " << hitCount << " of " << pixels << " pixels hit\n";
    return true;
}

// Runs named stages on one span of one row of a 32-bit image, through the
// span driver of their set, against a depth row of the image's own (all
// far at first) and prints how many pixels changed.
bool Session::Span(std::istream& words) {
    std::string name, texel, write, edge, option;
    i32 row = 0, left = 0, right = 0;
    u32 leftFrac = 0, rightFrac = 0;
    // The two fractions are hexadecimal and the numbers around them decimal. Each switch back to
    // decimal matters: without it a right end of 10 would be read as 16.
    if (!(words >> name >> row >> left >> std::hex >> leftFrac >> std::dec >> right >> std::hex >>
          rightFrac >> std::dec >> texel >> write >> edge))
        return Fail("span wants TARGET ROW LEFT LFRAC RIGHT RFRAC TEXEL WRITE EDGE");
    Image* image = Find(name);
    if (image == nullptr || image->d.depth != 32)
        return Fail("no 32-bit image " + name);
    const i32 width = image->d.width;
    // A right end one less than the left is let through as an empty span, so left 0 with right -1
    // is valid.
    if (row < 0 || row >= image->d.height || left < 0 || left >= width || right >= width ||
        right < left - 1 || leftFrac > 0xFFFF || rightFrac > 0xFFFF)
        return Fail("the span lies outside the image");
    const E3DSpanKernel stages[3] = {SpanStageByName(texel), SpanStageByName(write),
                                     edge == "-" ? nullptr : SpanStageByName(edge)};
    // A dash means that no edge stage is wanted, which also gives a null pointer; the word itself
    // is tested again to tell this from an unknown name.
    if (stages[0] == nullptr || stages[1] == nullptr || (edge != "-" && stages[2] == nullptr))
        return Fail("unknown stage");
    u32 colourA = 0x00FFFFFF, colourB = 0;
    float u0 = 0, v0 = 0, du = 1, depth = 1;
    i32 transparency = 0;
    bool x87 = false;
    Image* textureImage = nullptr;
    // Each option reads its own values, so the order is free. Values out of range or not finite
    // are refused here, before a device exists that would have to be released.
    while (words >> option) {
        bool ok = true;
        if (option == "colour")
            ok = static_cast<bool>(words >> std::hex >> colourA >> colourB >> std::dec);
        else if (option == "uv")
            ok = static_cast<bool>(words >> u0 >> v0 >> du) && std::isfinite(u0) &&
                 std::isfinite(v0) && std::isfinite(du) && std::fabs(u0) <= 1e6f &&
                 std::fabs(v0) <= 1e6f && std::fabs(du) <= 1e6f;
        else if (option == "depth")
            ok = static_cast<bool>(words >> depth) && depth > 0 && depth <= 1e30f;
        else if (option == "t")
            ok = static_cast<bool>(words >> transparency) && transparency >= 0 &&
                 transparency <= 255;
        else if (option == "x87")
            x87 = true;
        else if (option == "texture") {
            std::string textureName;
            ok = static_cast<bool>(words >> textureName);
            textureImage = ok ? Find(textureName) : nullptr;
            ok = textureImage != nullptr && textureImage->d.depth == 32;
        } else
            ok = false;
        if (!ok)
            return Fail("bad span option " + option);
    }
    // The depth image belongs to the target's name and lasts between span commands, so a later
    // span meets the depths an earlier one left. It is made and cleared again only when the
    // target's size has changed.
    std::unique_ptr<Image>& depthImage = depths_[name];
    if (depthImage == nullptr || depthImage->d.width != width ||
        depthImage->d.height != image->d.height) {
        depthImage = MakeImage(width, image->d.height, 32, false);
        for (std::size_t at = 0; at + 4 <= depthImage->bytes.size(); at += 4)
            std::memcpy(&depthImage->bytes[at], &kClearedDepthBits, 4);
    }
    // From here to the end there is a single way out, because the device and the texture are
    // released by hand. An early return added in between would leak them.
    E3DPolygonDevice* d = e3dCreatePolygonDevice();
    if (d == nullptr)
        return Fail("no memory for a device");
    // Null either because no texture was asked for or because making it failed; the check below
    // tells the two apart through textureImage.
    E3DTexture* texture =
        textureImage == nullptr ? nullptr : e3dCreateTextureFromImage(&textureImage->d, nullptr, 0);
    const E3DProjection projection{0, 0, 1};
    E3DSurfaceMaterial material{};
    // The steps run from left to right and stop at the first failure, so draw targets are attached
    // only to a device that has its target.
    bool ready = d->entries.AttachTarget(d, &image->d, nullptr, &depthImage->d, &projection) == 0 &&
                 (textureImage == nullptr || texture != nullptr) &&
                 e3dAttachDrawTargets(d, &material, texture, nullptr) == 0;
    if (ready) {
        // Fills the span list by hand instead of scan converting a polygon: first and last row are
        // equal, so the list holds one record, at index 0.
        E3DSpanList* list = d->imageDevice.edgeTable;
        list->firstRow = list->lastRow = row;
        E3DSpan& span = list->Rows()[0];
        span = E3DSpan{};
        span.left = left;
        span.leftFraction = leftFrac;
        span.right = right;
        span.rightFraction = rightFrac;
        // Both ends get the same colours, so the colour does not vary along the span.
        span.leftColours[0] = span.rightColours[0] = colourA;
        span.leftColours[1] = span.rightColours[1] = colourB;
        d->uvFirstLine[0] = u0;
        d->uvFirstLine[1] = v0;
        d->uvStepX[0] = du;
        d->qFirstLine = 1;
        d->depthScale = depth;
        d->texelScale = 1;
        // The same line values again in double precision, so that stages of either kind work from
        // equal numbers.
        d->uvFirstLineD[0] = u0;
        d->uvFirstLineD[1] = v0;
        d->uvStepXD[0] = du;
        d->qFirstLineD = 1;
        d->depthScaleD = depth;
        d->texelScaleD = 1;
        d->renderFlags = kE3DRenderFlagDouble;  // the double-precision line values too
        d->transparency = transparency;
        // The two arguments always add up to -256: transparency 64 gives -192 for table 1 and -64
        // for table 0.
        e3dMakeToneTable(d->imageDevice.toneTables[1], transparency - 256, 0);
        e3dMakeToneTable(d->imageDevice.toneTables[0], -transparency, 0);
        // Set after both attach calls, so the stages named on the line are the ones in place when
        // the driver runs.
        d->entries.texelStage = stages[0];
        d->entries.writeStage = stages[1];
        d->entries.edgeStage = stages[2];
        // A copy of the whole row to compare with afterwards. A pixel that is written with the
        // value it already had does not count as changed, while one changed outside the span's
        // ends does.
        const std::vector<u8> before(image->rows[row], image->rows[row] + std::size_t{4} * width);
        (void)(x87 ? e3dDrawSpansX87(d) : e3dDrawSpans(d));
        i32 changed = 0;
        for (i32 x = 0; x < width; ++x)
            changed += std::memcmp(&before[std::size_t{4} * x], image->rows[row] + 4 * x, 4) != 0;
        out_ << "span: " << changed << " pixels changed\n";
    }
    // Reached after a failed set-up too, so the texture and the device are given back in both
    // cases before the result is reported.
    if (texture != nullptr)
        (void)e3dReleaseTexture(texture);
    (void)d->entries.Destroy(d);
    return ready ? true : Fail("the span cannot be set up");
}

}  // namespace raster_tool
