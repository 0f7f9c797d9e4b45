/*
 * Copies the three fields of the plain record, without checking them.
 */
#include "raster/kernels/pcm_format.h"

PCMFormatFields pcmReadFormat(const PCMFormat& format) {
    return {format.nChannels, format.nSamplesPerSec, format.wBitsPerSample};
}
