// The renderer's cache of compiled shader program binaries, as the hosting
// environment sees it: when its settings name a cache file, the environment
// makes one cache, fills it from that file and makes it the process's
// current cache; the OpenGL contexts look programs up in the current one.
// The cache belongs to the renderer, which installs the factory that makes
// it; with no factory installed there is no cache and no file is read.
#pragma once

#include <atomic>

#include "base/types.h"

namespace SSystem {
class SFileInterface;
}

namespace S3DRenderer {

class ShaderBinaryCache {
public:
    virtual ~ShaderBinaryCache() = default;
    // Empties the cache, then takes the file's entries when the file's
    // leading version word equals `version`: 0 taken, 1 not.
    [[nodiscard]] virtual NBXError Read(SSystem::SFileInterface* file, u32 version) = 0;
};

using ShaderBinaryCacheFactory = ShaderBinaryCache* (*)();

namespace detail {
inline std::atomic<ShaderBinaryCacheFactory>& CacheFactory() {
    static std::atomic<ShaderBinaryCacheFactory> factory{nullptr};
    return factory;
}
inline std::atomic<ShaderBinaryCache*>& CurrentCache() {
    static std::atomic<ShaderBinaryCache*> current{nullptr};
    return current;
}
}  // namespace detail

inline void SetShaderBinaryCacheFactory(ShaderBinaryCacheFactory factory) {
    detail::CacheFactory().store(factory);
}

// A new empty cache, or null when no factory is installed.
inline ShaderBinaryCache* CreateShaderBinaryCache() {
    const ShaderBinaryCacheFactory factory = detail::CacheFactory().load();
    return factory ? factory() : nullptr;
}

// The cache the renderers use, or null.
inline ShaderBinaryCache* GetCurrentShaderBinaryCache() {
    return detail::CurrentCache().load();
}

inline void SetCurrentShaderBinaryCache(ShaderBinaryCache* cache) {
    detail::CurrentCache().store(cache);
}

// Clears the current cache when it is still `cache` (its owner lets it go).
inline void ReleaseCurrentShaderBinaryCache(ShaderBinaryCache* cache) {
    ShaderBinaryCache* expected = cache;
    detail::CurrentCache().compare_exchange_strong(expected, nullptr);
}

}  // namespace S3DRenderer
