/*
 * Holds the tables that tie names in the XML model file to the numbers kept in a model. Each table
 * ends with a null name, which is how code walking it finds the end. Shading flags have a full
 * table and a shorter one for reading, derived from the full one so that shared names cannot drift
 * apart.
 */
#include "model3d/model/xml_model_names.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

namespace ZerovaGL::xml_model {

// Not every row is a bit of its own: "no_shading" sets nothing, and "hint_of_half_alpha" is both
// hint bits before it together, 0x100000 + 0x200000.
const FlagName kWrittenShadingFlags[] = {
    {u"no_shading", 0},
    {u"gouraud_shading", 0x2},
    {u"phong_shading", 0x4},
    {u"toon_shading", 0x8},
    {u"ray_shadowing", 0x10},
    {u"ray_reflecting", 0x20},
    {u"ray_refracting", 0x40},
    {u"texture_tiling", 0x100},
    {u"texture_triming", 0x200},
    {u"texture_smoothing", 0x400},
    {u"texture_mapping", 0x1000},
    {u"environment_mapping", 0x2000},
    {u"global_environment_mapping", 0x4000},
    {u"bump_mapping", 0x8000},
    {u"luminous_texture", 0x400000},
    {u"alpha_texture", 0x800000},
    {u"single_side", 0x10000},
    {u"no_zbuffer", 0x20000},
    {u"no_write_zbuffer", 0x40000},
    {u"offset_border", 0x80000},
    {u"surface_offset", 0x400000000},
    {u"hint_of_full_alpha", 0x100000},
    {u"hint_of_alpha", 0x200000},
    {u"hint_of_half_alpha", 0x300000},
    {u"no_shadow_object", 0x1000000},
    {u"no_drop_shadow", 0x2000000},
    {u"no_reflect_object", 0x4000000},
    {u"global_reflect_object", 0x8000000},
    {u"no_fog_effect", 0x10000000},
    {u"vertex_alpha", 0x20000000},
    {u"make_blend_add", 0x800000000},
    {u"emissive_target", 0x1000000000},
    {nullptr, 0},
};

namespace {

constexpr const char16_t* kWriterOnly[] = {u"surface_offset", u"no_drop_shadow", u"make_blend_add",
                                           u"emissive_target"};
// Must equal the number of named rows above, since it sizes the reading table.
constexpr std::size_t kWrittenCount = 32;

}  // namespace

const FlagName* ReadShadingFlags() {
    // The written table without the writer's four names, ended the same way.
    static const auto table = [] {
        // 32 - 4 + 1 = 29 entries: 28 names and a zeroed last one, the terminator.
        std::array<FlagName, kWrittenCount - std::size(kWriterOnly) + 1> out{};
        std::size_t n = 0;
        for (std::size_t i = 0; kWrittenShadingFlags[i].name; ++i) {
            const std::u16string_view name = kWrittenShadingFlags[i].name;
            // The name is a string_view, so find compares the text and not the addresses.
            if (std::find(std::begin(kWriterOnly), std::end(kWriterOnly), name) ==
                std::end(kWriterOnly))
                out[n++] = kWrittenShadingFlags[i];
        }
        return out;
    }();
    return table.data();
}

const FlagName kTextureTypes[] = {
    {u"main", 0},        {u"diffusion", 0}, {u"bump", 2}, {u"luminous", 3},
    {u"environment", 4}, {u"alpha", 5},     {nullptr, 0},
};

const FlagName kBoneFlags[] = {
    {u"physics", 1},
    {nullptr, 0},
};

}  // namespace ZerovaGL::xml_model
