/*
 * Fills a buffer from getrandom and turns to /dev/urandom only when the kernel lacks that call.
 * Both loops accept short reads and retry after a signal.
 */
#include "codec/cipher/os_random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <cerrno>

namespace os_random {

namespace {

// For kernels older than getrandom (3.17).
[[nodiscard]] bool FillFromDevice(unsigned char* p, std::size_t size) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    while (size) {
        const ssize_t got = ::read(fd, p, size);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file counts as failure too; otherwise a read of 0 bytes would repeat forever.
        if (got <= 0) {
            ok = false;
            break;
        }
        p += got;
        size -= static_cast<std::size_t>(got);
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool FillRandom(void* buffer, std::size_t size) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    while (size) {
        const ssize_t got = ::getrandom(p, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // p and size have moved past the bytes already filled, so the device supplies only the
            // rest.
            return errno == ENOSYS && FillFromDevice(p, size);
        }
        p += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace os_random
