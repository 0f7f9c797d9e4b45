/*
 * Reads the same three fields from the Windows record; mmreg.h needs windows.h ahead of it.
 */
#include <windows.h>

#include <mmreg.h>

#include "raster/kernels/pcm_format.h"

PCMFormatFields pcmReadFormat(const PCMFormat& format) {
    return {format.nChannels, format.nSamplesPerSec, format.wBitsPerSample};
}
