// Draws the patch tool's icon (a fox's head before a cloud in a round
// window of sky) and writes it as an .ico file with 16, 32, 48 and 256
// pixel images of 32 bits per pixel.
//
//   patch_icon_gen <output.ico>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Channels run from 0 to 1. Layers paint with plain colour values, while the sums in Render hold
// colour already multiplied by alpha.
struct Color {
    double r, g, b, a;
};

// A shape in the unit square (y grows downwards).
using Shape = std::function<bool(double x, double y)>;

// Paint is asked only for points inside the shape. Layers are kept back to front, so a later one
// covers an earlier one.
struct Layer {
    Shape shape;
    std::function<Color(double x, double y)> paint;
};

// The returned function holds its own copies of the numbers, as all the shapes here do, so it can
// outlive this call. The rim counts as inside.
Shape Circle(double cx, double cy, double radius) {
    return [=](double x, double y) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

// Dividing by the radii turns the ellipse into a unit circle; neither radius may be zero.
Shape Ellipse(double cx, double cy, double rx, double ry) {
    return [=](double x, double y) {
        const double dx = (x - cx) / rx;
        const double dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
}

// Each d tells by its sign on which side of one edge the point lies. Inside, no two signs differ;
// a zero means on the edge and counts as inside. For the chin (0.25, 0.56), (0.75, 0.56), (0.5,
// 0.8), the point (0.5, 0.6) gives 0.02, 0.05, 0.05 and is inside; at y = 0.5 the first becomes
// -0.03 and it is outside. Either winding works, so mirrored corners need no reordering.
Shape Triangle(double ax, double ay, double bx, double by, double cx, double cy) {
    return [=](double x, double y) {
        const double d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
        const double d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
        const double d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
        const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
        const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
        return !(negative && positive);
    };
}

// An empty list gives a shape that contains no point.
Shape Union(std::vector<Shape> parts) {
    return [parts = std::move(parts)](double x, double y) {
        for (const Shape& part : parts) {
            if (part(x, y))
                return true;
        }
        return false;
    };
}

Shape Intersection(Shape a, Shape b) {
    return [=](double x, double y) { return a(x, y) && b(x, y); };
}

std::function<Color(double, double)> Solid(Color color) {
    return [=](double, double) { return color; };
}

Color Rgb(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0, 1.0};
}

std::vector<Layer> Picture() {
    // The radius leaves a margin of 0.03 on each side, which stays transparent like the corners.
    const Shape window = Circle(0.5, 0.5, 0.47);
    std::vector<Layer> layers;
    // Sky, lighter towards the top.
    layers.push_back({window, [](double, double y) {
                          // t runs from 0 at the window's top edge (0.03) to 1 at its bottom edge
                          // (0.97). Half way down, t = 0.5 gives the colour 80, 170, 240.
                          const double t = std::clamp((y - 0.03) / 0.94, 0.0, 1.0);
                          return Color{(110 - 60 * t) / 255.0, (200 - 60 * t) / 255.0,
                                       (255 - 30 * t) / 255.0, 1.0};
                      }});
    // A cloud drifting along the bottom of the window.
    layers.push_back(
        {Intersection(window, Union({Circle(0.22, 0.86, 0.16), Circle(0.45, 0.8, 0.2),
                                     Circle(0.72, 0.84, 0.18), Circle(0.9, 0.9, 0.14)})),
         Solid(Rgb(250, 252, 255))});
    // The fox: ears, head and a pointed chin.
    const Color fur = Rgb(240, 138, 36);
    const Color dark = Rgb(60, 36, 24);
    // The right ear mirrors the left about x = 0.5. The ears come before the head, which then
    // covers the lower corners of the dark inner triangles.
    layers.push_back({Union({Triangle(0.22, 0.5, 0.27, 0.14, 0.46, 0.38),
                             Triangle(0.78, 0.5, 0.73, 0.14, 0.54, 0.38)}),
                      Solid(fur)});
    layers.push_back({Union({Triangle(0.28, 0.43, 0.29, 0.23, 0.41, 0.38),
                             Triangle(0.72, 0.43, 0.71, 0.23, 0.59, 0.38)}),
                      Solid(dark)});
    layers.push_back(
        {Union({Ellipse(0.5, 0.53, 0.27, 0.19), Triangle(0.25, 0.56, 0.75, 0.56, 0.5, 0.8)}),
         Solid(fur)});
    // White cheeks meeting at the chin.
    layers.push_back({Union({Triangle(0.24, 0.56, 0.45, 0.6, 0.5, 0.8),
                             Triangle(0.76, 0.56, 0.55, 0.6, 0.5, 0.8)}),
                      Solid(Rgb(255, 248, 236))});
    // Eyes and nose.
    layers.push_back({Union({Ellipse(0.4, 0.51, 0.035, 0.05), Ellipse(0.6, 0.51, 0.035, 0.05),
                             Circle(0.5, 0.77, 0.04)}),
                      Solid(dark)});
    return layers;
}

// One image of size x size pixels, BGRA, top row first, drawn with 4 x 4
// samples per pixel.
std::vector<std::uint8_t> Render(int size, const std::vector<Layer>& layers) {
    // All the layers are opaque, so a pixel's alpha is the share of its 16 samples that hit any
    // layer.
    constexpr int kSamples = 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;  // premultiplied sums
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit in the middle of their cells, at 0.125, 0.375, 0.625 and 0.875
                    // of a pixel. Dividing by size maps them to the unit square, so one picture
                    // serves all sizes.
                    const double x = (px + (sx + 0.5) / kSamples) / size;
                    const double y = (py + (sy + 0.5) / kSamples) / size;
                    Color out{0, 0, 0, 0};
                    for (const Layer& layer : layers) {
                        if (!layer.shape(x, y))
                            continue;
                        const Color c = layer.paint(x, y);
                        // Paints c over what is there, keeping the result multiplied by alpha. An
                        // opaque colour simply replaces it.
                        out.r = c.r * c.a + out.r * (1 - c.a);
                        out.g = c.g * c.a + out.g * (1 - c.a);
                        out.b = c.b * c.a + out.b * (1 - c.a);
                        out.a = c.a + out.a * (1 - c.a);
                    }
                    r += out.r;
                    g += out.g;
                    b += out.b;
                    a += out.a;
                }
            }
            const double n = kSamples * kSamples;
            const double alpha = a / n;
            auto channel = [&](double premultiplied) {
                // Dividing by alpha gives back the plain colour, so transparent samples do not
                // darken the edges. With 8 of 16 samples pure red, r and a are both 8: alpha is
                // 0.5, red is 8 / 16 / 0.5 = 1 and is stored as 255, and the alpha byte is 128. A
                // pixel with no hit would divide by zero, hence the test.
                const double value = alpha > 0 ? premultiplied / n / alpha : 0;
                return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
            };
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(py) * size + px) * 4];
            p[0] = channel(b);
            p[1] = channel(g);
            p[2] = channel(r);
            p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
        }
    }
    return pixels;
}

// Low byte first, as icon files need; bits above the lower 16 are dropped.
void Put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first, so 40 becomes 28 00 00 00 in hexadecimal.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// The icon-file form of one image: a bitmap header of twice the height,
// the BGRA rows bottom-up, then the 1-bit mask (set where transparent).
std::vector<std::uint8_t> IconImage(int size, const std::vector<std::uint8_t>& pixels) {
    // Mask rows hold one bit per pixel and are padded to whole 32-bit units: 4 bytes for sizes 16
    // and 32, 8 for 48, 32 for 256. The colour rows need no padding at 4 bytes per pixel.
    const std::uint32_t maskStride = ((size + 31) / 32) * 4;
    std::vector<std::uint8_t> out;
    // The header's own length; the fields up to the last zero add up to these 40 bytes.
    Put32(out, 40);
    Put32(out, size);
    // The height counts the colour rows and the mask rows together.
    Put32(out, size * 2);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);  // uncompressed
    Put32(out, size * size * 4 + maskStride * size);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // Render gives the top row first, so the rows are taken from the last to the first.
    for (int row = size - 1; row >= 0; --row) {
        const std::uint8_t* p = &pixels[static_cast<std::size_t>(row) * size * 4];
        out.insert(out.end(), p, p + size * 4);
    }
    for (int row = size - 1; row >= 0; --row) {
        std::vector<std::uint8_t> mask(maskStride, 0);
        for (int x = 0; x < size; ++x) {
            // Only fully transparent pixels are masked; partly covered ones rely on their alpha
            // byte. The leftmost pixel is the highest bit, so x = 10 sets 0x20 in byte 1.
            if (pixels[(static_cast<std::size_t>(row) * size + x) * 4 + 3] == 0)
                mask[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return out;
}

}  // namespace

// Returns 2 for a wrong command line, 1 if the output cannot be created or written, and 0 on
// success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: patch_icon_gen <output.ico>\n");
        return 2;
    }
    const std::vector<Layer> layers = Picture();
    // images is filled in this order, and the directory below pairs sizes[i] with images[i].
    const int sizes[] = {16, 32, 48, 256};
    std::vector<std::vector<std::uint8_t>> images;
    for (int size : sizes)
        images.push_back(IconImage(size, Render(size, layers)));

    std::vector<std::uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);  // icon
    Put16(file, static_cast<unsigned>(images.size()));
    // The image data starts after the 6-byte header and one 16-byte entry per image: 6 + 16 * 4 =
    // 70. The 16-pixel image takes 40 + 1024 + 64 = 1128 bytes, so the next one starts at 1198.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = sizes[i];
        // Width and height have one byte each, and the format writes 256 as 0.
        file.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        file.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        file.push_back(0);  // no palette
        file.push_back(0);
        Put16(file, 1);   // planes
        Put16(file, 32);  // bits per pixel
        Put32(file, static_cast<std::uint32_t>(images[i].size()));
        Put32(file, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    // The data must follow in the order used for the offsets, with nothing in between.
    for (const auto& image : images)
        file.insert(file.end(), image.begin(), image.end());

    // Binary mode keeps Windows from adding a CR before each byte that equals LF.
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "patch_icon_gen: cannot create %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose stands first so that it runs even after a short write; it also reports errors from
    // flushing the buffered bytes.
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "patch_icon_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
