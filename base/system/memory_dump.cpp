#include "base/system/memory_dump.h"

#include <cstdio>
#include <string>

#include "base/file/file_object.h"
#include "base/platform/platform.h"

namespace {

// A report is written as far as the file takes it: at the time of a crash
// nothing better can be done about a short write.
void WriteMemoryDumpText(NBXFileObject& file, const std::string& text) {
    NBX_IGNORE_STATUS(file.Write(text.data(), static_cast<u32>(text.size())),
                      "written as far as the file takes it");
}

}  // namespace

void nbxWriteMemoryDump(NBXFileObject& file, const void* address, const char* label, i32 start,
                        i32 end) {
    const auto base = reinterpret_cast<std::uintptr_t>(address);
    // 64-bit steps so that an end near the top of the 32-bit range cannot
    // wrap the loop.
    for (i64 offset = start; offset < end; offset += 16) {
        // Addresses wrap like the processor's; a wrapped range is simply
        // unreadable.
        const std::uintptr_t lineAddress = base + static_cast<std::uintptr_t>(offset);
        unsigned char bytes[16];
        if (!nbx::platform::ReadMemory(reinterpret_cast<const void*>(lineAddress), bytes,
                                       sizeof bytes)) {
            break;
        }
        char field[64];
        if (offset == 0) {
            std::snprintf(field, sizeof field, "%*.*s : ", NBX_DUMP_LABEL_WIDTH,
                          NBX_DUMP_LABEL_WIDTH, label ? label : "");
        } else {
            std::snprintf(field, sizeof field, "%0*llXH : ", NBX_DUMP_ADDRESS_DIGITS,
                          static_cast<unsigned long long>(lineAddress));
        }
        std::string line = field;
        for (unsigned char byte : bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X ", byte);
            line += hex;
        }
        line += "    ";
        for (unsigned char byte : bytes)
            line += byte < 0x20 ? '.' : static_cast<char>(byte);
        line += " \r\n";
        WriteMemoryDumpText(file, line);
    }
    WriteMemoryDumpText(file, "\r\n\r\n");
}
